#include "app/state/AppState.h"

#include "app/state/AppStateLogger.h"
#include "core/Cancellation.h"
#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/identification/HostChecks.h"
#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/requests/Error.h"

#include <algorithm>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tovrin {

namespace {

// What one run works with from its start to its end.
struct Run {
    std::string deviceId;
    bool background;
    Tovrind::Session session;
    Tovrind::Target target;
};

// Whether the run may go on writing for its device. A sign-in under way is about to replace the
// login, and what the run would mount now would carry the old account's credential.
bool isCurrent(const AppState& state, const Run& run)
{
    return state.hasActiveSession(run.session, run.deviceId) && !state.connecting->contains(run.deviceId);
}

// The answer of one of the run's procedure calls; a failure goes to handleRequestError.
template <typename T>
asio::awaitable<std::optional<T>> requested(AppState& state, const Run& run, asio::awaitable<T> call)
{
    std::exception_ptr failure;
    try {
        co_return co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await state.handleRequestError(failure, run.deviceId, run.session);
    co_return std::nullopt;
}

// Unmounts one volume of the device; answers the failure, if any. A volume found gone is forgotten.
asio::awaitable<std::exception_ptr> unmountVolume(AppState& state, const Run& run, const std::string& path)
{
    std::exception_ptr failure;
    try {
        co_await Mounter::unmount(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !Mounter::isMountPoint(path))
        state.removeKnownMount(path, run.deviceId);
    co_return failure;
}

void dropUnmounted(std::vector<Mounter::MountedShare>& volumes)
{
    std::erase_if(volumes, [](const Mounter::MountedShare& volume) { return !Mounter::isMountPoint(volume.path); });
}

bool isOffered(const std::vector<Tovrind::Share>& offered, const Mounter::MountedShare& volume)
{
    return std::ranges::any_of(offered, [&](const Tovrind::Share& share) {
        return Mounter::isSameShare(share.sharename, volume.sharename);
    });
}

// Unmounts the device's volumes whose share is no longer offered; false when the run lost its session.
asio::awaitable<bool> unmountOrphans(AppState& state, const Run& run, const std::vector<Tovrind::Share>& offered,
                                     const std::vector<Mounter::MountedShare>& volumes)
{
    for (const auto& volume : volumes) {
        if (isOffered(offered, volume))
            continue;
        // A quit unmounts nothing.
        co_await checkCancellation();
        if (auto failure = co_await unmountVolume(state, run, volume.path))
            logFailure("Orphan unmount failed: path=%{private,mask.hash}s domain=%{public}s code=%{public}ld "
                       "description=%{private}s",
                       volume.path, failure);
        if (!isCurrent(state, run))
            co_return false;
    }
    co_return true;
}

// Unmounts what this process mounted through a host other than `host` that no longer answers as
// the device; false when the run lost its session.
asio::awaitable<bool> unmountStaleRoutes(AppState& state, const Run& run, const std::string& host,
                                         const std::vector<Mounter::MountedShare>& volumes)
{
    std::set<std::string> routeHosts;
    for (const auto& volume : volumes)
        if (state.isKnownMount(volume, run.deviceId) && !Mounter::isSameHost(volume.host, host))
            routeHosts.insert(volume.host);
    std::set<std::string> staleHosts;
    for (const auto& routeHost : routeHosts) {
        if (!co_await Tovrind::isKnownEndpointAvailable(routeHost, run.deviceId))
            staleHosts.insert(routeHost);
        if (!isCurrent(state, run))
            co_return false;
    }
    for (const auto& volume : volumes) {
        if (!state.isKnownMount(volume, run.deviceId) || !staleHosts.contains(volume.host))
            continue;
        // A quit unmounts nothing, also where its cancelled identity checks found no device.
        co_await checkCancellation();
        if (auto failure = co_await unmountVolume(state, run, volume.path); failure && Mounter::isMountPoint(volume.path))
            logFailure("Route-change unmount failed: path=%{private,mask.hash}s domain=%{public}s code=%{public}ld "
                       "description=%{private}s",
                       volume.path, failure);
        if (!isCurrent(state, run))
            co_return false;
    }
    co_return true;
}

// The device's shares as it lists them now, asked for while the run mounts: the list takes the
// device's names and order at once, each share it had keeps its state and a new one waits for its
// mount. A share that went keeps its volume until the next run. False when the run lost its session.
asio::awaitable<bool> relistShares(AppState& state, const Run& run)
{
    const auto offered = co_await requested(state, run, Tovrind::shares(run.target, run.session));
    if (!isCurrent(state, run))
        co_return false;
    if (!offered)
        co_return true;
    const auto listed = state.deviceShares->find(run.deviceId);
    const auto old = listed == state.deviceShares->end() ? ShareList() : listed->second;
    std::unordered_set<std::string_view> named;
    std::vector<Share> relisted;
    relisted.reserve(offered->size());
    for (const auto& share : *offered) {
        if (!named.insert(share.sharename).second)
            continue;
        const auto had = old.find(share.sharename);
        relisted.push_back({.name = share.name, .path = share.path, .sharename = share.sharename,
                            .mountPath = had ? old[*had].mountPath : std::nullopt,
                            .status = had ? old[*had].status : MountStatus::mounting});
    }
    state.deviceShares.mutate([&](auto& all) { all.insert_or_assign(run.deviceId, ShareList(std::move(relisted))); });
    state.rebuildDevices();
    co_return true;
}

// Mounts, one after the other, each listed share that is not mounted. The first mount asks for a
// new SMB session when nothing of the device is mounted, and so does each after it until one
// succeeds. False when the run lost its session.
asio::awaitable<bool> mountMissing(AppState& state, const Run& run, const std::string& host,
                                   const AppState::SambaCredential& credential, bool newSession)
{
    // Each share is read from the device's list as its turn comes, not from a copy that would hold
    // thousands of shares a second time: while the run holds the session, only its own status
    // changes and its own new listings touch the list.
    // A list asked for meanwhile is walked again from its start, past the shares already tried.
    std::unordered_set<std::string> tried;
    for (std::size_t index = 0;; ++index) {
        if (state.shareListsAsked.erase(run.deviceId)) {
            if (!co_await relistShares(state, run))
                co_return false;
            index = 0;
        }
        const auto listed = state.deviceShares->find(run.deviceId);
        if (listed == state.deviceShares->end() || index >= listed->second.size())
            break;
        // A copy: the status changes below replace the list it lies in.
        const auto share = listed->second[index];
        if (!tried.insert(share.sharename).second)
            continue;
        if (share.mountPath && Mounter::isMountPoint(*share.mountPath)) {
            state.setShareStatus(run.deviceId, share.sharename, MountStatus::mounted, share.mountPath);
            continue;
        }
        state.setShareStatus(run.deviceId, share.sharename, MountStatus::mounting, share.mountPath);
        std::optional<std::string> mountPath;
        std::exception_ptr failure;
        try {
            mountPath = co_await Mounter::mount(host, share.sharename, credential.username, credential.password,
                                                newSession, run.background);
        } catch (const CancellationError&) {
            // A quit: the shares not yet started are dropped, the one under way is left to the
            // file system.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!isCurrent(state, run))
                co_return false;
            state.setShareStatus(run.deviceId, share.sharename, MountStatus::unmounted, std::nullopt);
            logFailure("Mount failed: share=%{private,mask.hash}s domain=%{public}s code=%{public}ld "
                       "description=%{private}s",
                       share.sharename, failure);
            continue;
        }
        state.recordKnownMount({host, share.sharename, *mountPath}, run.deviceId);
        if (!isCurrent(state, run)) {
            // A mount cannot be called off; what it mounted for a lost session goes again.
            co_await unmountVolume(state, run, *mountPath);
            co_return false;
        }
        state.setShareStatus(run.deviceId, share.sharename, MountStatus::mounted, mountPath);
        newSession = false;
    }
    co_return true;
}

// The steps of one run that got past its start checks; each return is its end.
asio::awaitable<void> synchronise(AppState& state, Run run, std::optional<Tovrind::UserInfo> prefetchedUser)
{
    auto user = std::move(prefetchedUser);
    if (!user || user->userId != run.session.accountId) {
        user = co_await requested(state, run, Tovrind::user(run.target, run.session));
        if (!user)
            co_return;
    }
    if (!isCurrent(state, run))
        co_return;
    const AppState::SambaAccess access{.accountId = user->userId, .enabled = user->sambaEnabled,
                                       .username = user->sambaUsername, .homePath = user->homePath};
    state.sambaAccess.mutate([&](auto& all) { all.insert_or_assign(run.deviceId, access); });

    if (!access.enabled) {
        try {
            co_await state.unmountShares(run.deviceId);
        } catch (...) {
            logFailure("Disabled-account unmount failed: device=%{private,mask.hash}s domain=%{public}s "
                       "code=%{public}ld description=%{private}s",
                       run.deviceId, std::current_exception());
        }
        state.sambaCredentials.mutate([&](auto& all) { all.erase(run.deviceId); });
        state.rebuildDevices();
        co_return;
    }

    auto offered = co_await requested(state, run, Tovrind::shares(run.target, run.session));
    if (!offered || !isCurrent(state, run))
        co_return;
    const auto password = co_await requested(state, run, Tovrind::sharePassword(run.target, run.session));
    if (!password || !isCurrent(state, run))
        co_return;

    // Volumes mounted with another credential go first, or the new one would never be used.
    const AppState::SambaCredential credential{access.username, *password};
    const auto stored = state.sambaCredentials->find(run.deviceId);
    if (stored != state.sambaCredentials->end() && stored->second != credential) {
        try {
            co_await state.unmountShares(run.deviceId);
        } catch (...) {
            co_return;
        }
        // A sign-out during the unmount has cleared the credential; it must not come back.
        if (!isCurrent(state, run))
            co_return;
    }
    state.sambaCredentials.mutate([&](auto& all) { all.insert_or_assign(run.deviceId, credential); });

    std::string host;
    try {
        host = co_await Tovrind::resolvedHost(run.target);
    } catch (...) {
        co_return;
    }
    // A host resolved for a lost login is not the device's connection host any more.
    if (!isCurrent(state, run))
        co_return;
    state.connectionHosts.mutate([&](auto& hosts) { hosts.insert_or_assign(run.deviceId, host); });

    std::vector<Mounter::MountedShare> volumes;
    try {
        volumes = co_await state.reconcileMounts(run.deviceId, {host});
    } catch (...) {
        co_return;
    }
    if (!isCurrent(state, run) || !co_await unmountOrphans(state, run, *offered, volumes))
        co_return;
    dropUnmounted(volumes);
    if (!co_await unmountStaleRoutes(state, run, host, volumes))
        co_return;
    dropUnmounted(volumes);

    // The merged list holds what the run needs of the offered one, which a device may make
    // thousands of shares long: it goes now rather than at the run's end.
    state.mergeDeviceShares(run.deviceId, *std::exchange(offered, std::nullopt), volumes);
    // Every share still to mount shows as mounting before the first mount begins: marked in one
    // change, which the interface sees as it would see them one by one within this turn.
    state.deviceShares.mutate([&](auto& all) {
        auto marked = all.at(run.deviceId).items();
        for (auto& share : marked)
            if (share.status != MountStatus::mounted)
                share.status = MountStatus::mounting;
        all.at(run.deviceId) = std::move(marked);
    });
    state.rebuildDevices();
    if (!co_await mountMissing(state, run, host, credential, volumes.empty()))
        co_return;

    if (run.background || !isCurrent(state, run))
        co_return;
    const auto& shares = state.deviceShares->at(run.deviceId);
    const auto firstMounted =
        std::ranges::find(shares, MountStatus::mounted, [](const Share& share) { return share.status; });
    if (firstMounted != shares.end() && firstMounted->mountPath)
        co_await state.primeNetworkVolumeAccessIfNeeded(*firstMounted->mountPath);
}

}

asio::awaitable<void> AppState::syncShares(std::string deviceId, bool background,
                                           std::optional<Tovrind::UserInfo> prefetchedUser)
{
    auto self = shared_from_this();
    auto deviceTarget = target(deviceId);
    const auto session = sessions->find(deviceId);
    if (!deviceTarget || session == sessions->end() || connecting->contains(deviceId))
        co_return;
    if (mountsInProgress->contains(deviceId)) {
        // The run under way takes the device's list anew before its next mount, so that a
        // changed list shows without waiting for thousands of mounts.
        shareListsAsked.insert(deviceId);
        co_return;
    }
    Run run{deviceId, background, session->second, std::move(*deviceTarget)};
    // Marked before the first wait, so that a second start meets the mark.
    mountsInProgress.mutate([&](auto& ids) { ids.insert(deviceId); });
    if (!background)
        foregroundMounts.mutate([&](auto& ids) { ids.insert(deviceId); });
    try {
        co_await synchronise(*this, run, std::move(prefetchedUser));
    } catch (const CancellationError&) {
        // The run ends where it stands; what it has stored so far is whole.
    }
    finishShareSync(deviceId, run.session);
}

void AppState::finishShareSync(const std::string& deviceId, const Tovrind::Session& startedWith)
{
    mountsInProgress.mutate([&](auto& ids) { ids.erase(deviceId); });
    shareListsAsked.erase(deviceId);
    foregroundMounts.mutate([&](auto& ids) { ids.erase(deviceId); });
    const auto current = sessions->find(deviceId);
    if (current == sessions->end() || current->second.belongsToSameLogin(startedWith))
        return;
    // The login changed during the run: its shares are the new login's to mount.
    auto self = shared_from_this();
    startTask([self, deviceId]() { return self->syncShares(deviceId, true); });
}

asio::awaitable<void> AppState::handleRequestError(std::exception_ptr error, std::string deviceId,
                                                   Tovrind::Session session)
{
    bool loginRejected = false;
    try {
        std::rethrow_exception(error);
    } catch (const Tovrind::Error& failure) {
        loginRejected = failure.isAuthError();
    } catch (...) {
        // Any other failure only ends the run; the next one tries again.
    }
    if (loginRejected)
        co_await expireSession(std::move(deviceId), std::move(session));
}

void AppState::mergeDeviceShares(const std::string& deviceId, const std::vector<Tovrind::Share>& shares,
                                 const std::vector<Mounter::MountedShare>& mounted)
{
    // By name, the first of each: a device may offer thousands of shares.
    std::unordered_map<std::string_view, const Share*> previous;
    if (const auto old = deviceShares->find(deviceId); old != deviceShares->end())
        for (const auto& share : old->second)
            previous.emplace(share.sharename, &share);
    std::unordered_set<std::string_view> named;
    std::vector<Share> merged;
    merged.reserve(shares.size());
    for (const auto& offered : shares) {
        // The list is keyed by sharename: a repeat would be the same item twice.
        if (!named.insert(offered.sharename).second) {
            appStateLogger().notice("Repeated share dropped: share=%{private,mask.hash}s", offered.sharename);
            continue;
        }
        const auto before = previous.find(offered.sharename);
        const auto previousPath = before == previous.end() ? std::nullopt : before->second->mountPath;
        std::vector<const Mounter::MountedShare*> serving;
        for (const auto& volume : mounted)
            if (Mounter::isSameShare(volume.sharename, offered.sharename))
                serving.push_back(&volume);
        Share share{.name = offered.name, .path = offered.path, .sharename = offered.sharename,
                    .mountPath = std::nullopt, .status = MountStatus::unmounted};
        if (!serving.empty()) {
            const auto kept = std::ranges::find_if(
                serving, [&](const Mounter::MountedShare* volume) { return volume->path == previousPath; });
            const auto& chosen = kept == serving.end() ? *serving.front() : **kept;
            recordKnownMount(chosen, deviceId);
            share.mountPath = chosen.path;
            share.status = MountStatus::mounted;
        }
        merged.push_back(std::move(share));
    }
    deviceShares.mutate([&](auto& all) { all.insert_or_assign(deviceId, ShareList(std::move(merged))); });
}

void AppState::setShareStatus(const std::string& deviceId, const std::string& sharename, MountStatus status,
                              std::optional<std::string> mountPath)
{
    const auto listed = deviceShares->find(deviceId);
    if (listed == deviceShares->end())
        return;
    const auto index = listed->second.find(sharename);
    if (!index)
        return;
    // Copies of the list may be read elsewhere: the change is a new list, which shares all but
    // this share with the old one.
    auto changed = listed->second.withStatus(*index, status, std::move(mountPath));
    deviceShares.mutate([&](auto& all) { all.insert_or_assign(deviceId, std::move(changed)); });
    rebuildDevices();
}

std::ostream& operator<<(std::ostream& stream, const AppState::SambaCredential& credential)
{
    return stream << "SambaCredential(username: " << credential.username << ")";
}

asio::awaitable<void> AppState::primeNetworkVolumeAccessIfNeeded(std::string path)
{
    if (*networkVolumeAccessPrimed)
        co_return;
    // Set before the wait: a second foreground run meanwhile must not prime again.
    networkVolumeAccessPrimed.set(true);
    co_await Mounter::primeNetworkVolumeAccess(std::move(path));
}

}
