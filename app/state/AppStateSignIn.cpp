#include "app/state/AppState.h"

#include "app/state/OrchestrationErrors.h"
#include "core/CancellationError.h"
#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/identification/LocalHTTPSEnrollment.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/SessionOperations.h"

namespace tovrin {

namespace {

// Ends a login on the device as well as it can; the local side never depends on it.
asio::awaitable<void> logoutIgnoringErrors(Tovrind::Target target, Tovrind::Session session)
{
    try {
        co_await Tovrind::logout(std::move(target), std::move(session));
    } catch (...) {
        // The device may be unreachable or already have forgotten the login.
    }
}

std::string roleOf(const std::string& accountId)
{
    return accountId == "0" ? "owner" : "member";
}

// A device signed in for the first time is saved as the popup lists it.
SavedDevice newSavedDevice(const Device& listed)
{
    SavedDevice saved;
    saved.id = listed.id;
    saved.name = listed.name;
    saved.host = listed.host;
    saved.addresses = listed.addresses;
    saved.model = listed.model;
    return saved;
}

}

asio::awaitable<void> AppState::signIn(std::string deviceId, Tovrind::Account account, std::string password,
                                       std::optional<std::string> code)
{
    auto self = shared_from_this();
    const auto listed = device(deviceId);
    const auto deviceTarget = target(deviceId);
    if (!listed || !deviceTarget)
        throw DeviceIdentityUnavailableError();
    const auto& hosts = *deviceTarget;
    // A Forget that signs the device out while this sign-in runs is the user's later word.
    const auto forgotten = [this, deviceId, forgets = forgets_[deviceId]] { return forgets_[deviceId] != forgets; };
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    const auto overtaken = [forgotten, cancellation] {
        return cancellation.cancelled() != asio::cancellation_type::none || forgotten();
    };

    connecting.mutate([&](auto& ids) { ids.insert(deviceId); });
    rebuildDevices();
    std::exception_ptr failure;
    try {
        // A run of the old login stops at its next checkpoint now; what it mounts meanwhile must
        // be gone before the unmount below looks, or it would stay with the old credential.
        while (mountsInProgress->contains(deviceId))
            co_await sleepFor(std::chrono::milliseconds(100));
        co_await unmountShares(deviceId);
        if (overtaken())
            throw CancellationError();
        // The login and its store run to their end even when the sign-in is cancelled meanwhile: a
        // login the device has made must be kept or ended again, never left behind unknown.
        Task<Tovrind::Session> login(mainLoop_, logInAndStore(deviceId, hosts, account.userId, std::move(password),
                                                              std::move(code), overtaken));
        auto& underWay = loginsUnderWay_[deviceId];
        std::erase_if(underWay, [](const auto& other) { return other.isFinished(); });
        underWay.push_back(login);
        auto session = co_await login.value();

        std::optional<std::string> resolved;
        try {
            resolved = co_await Tovrind::resolvedHost(hosts);
        } catch (...) {
            // Sign-in goes on; the next operation resolves the host again.
        }
        // A Forget that signed the device out while the host was chosen must stay done: nothing of
        // the device is written back.
        if (forgotten()) {
            co_await endOvertakenLogin(deviceId, hosts, session);
            throw CancellationError();
        }
        connectionHosts.mutate([&](auto& all) {
            if (resolved)
                all.insert_or_assign(deviceId, *resolved);
            else
                all.erase(deviceId);
        });

        const auto saved = config->savedDevices().find(deviceId);
        auto record = saved != config->savedDevices().end() ? saved->second : newSavedDevice(*listed);
        record.saveAccountProfile(session.accountId, account.name, account.wallpaper.id, account.wallpaper.brandColorHsl,
                                  roleOf(session.accountId));
        std::exception_ptr saveFailure;
        try {
            config.mutate([&](Config& all) { all.save(record); });
        } catch (...) {
            saveFailure = std::current_exception();
        }
        if (saveFailure) {
            co_await clearSession(deviceId);
            co_await logoutIgnoringErrors(hosts, session);
            std::rethrow_exception(saveFailure);
        }

        explicitlyClaimedDeviceIds.mutate([&](auto& ids) { ids.erase(deviceId); });
        std::optional<IdentifiedDevice> typed;
        manuallyIdentifiedCandidates.mutate([&](auto& candidates) {
            if (auto found = candidates.find(deviceId); found != candidates.end()) {
                typed = found->second;
                candidates.erase(found);
            }
        });
        // Saved now, the device stays listed online through a probe record in place of its
        // typed-address entry.
        if (typed) {
            const auto host = connectionHosts->find(deviceId);
            recordProbe(deviceId, host != connectionHosts->end() ? host->second : typed->host(), typed->discoveryInfo());
        }

        connecting.mutate([&](auto& ids) { ids.erase(deviceId); });
        rebuildDevices();
        // Started only now: a run that began while the device was connecting would be turned away.
        startTask([self, hosts, session, deviceId]() { return self->refreshAccountInfo(hosts, session, deviceId); });
        startTask([self, deviceId]() { return self->syncShares(deviceId, false); });
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    connecting.mutate([&](auto& ids) { ids.erase(deviceId); });
    rebuildDevices();
    std::rethrow_exception(failure);
}

asio::awaitable<Tovrind::Session> AppState::logInAndStore(std::string deviceId, Tovrind::Target target,
                                                          std::string userId, std::string password,
                                                          std::optional<std::string> code,
                                                          std::function<bool()> overtaken)
{
    auto self = shared_from_this();
    auto session = co_await Tovrind::login(target, std::move(userId), std::move(password), std::move(code));
    if (overtaken()) {
        co_await logoutIgnoringErrors(target, session);
        throw CancellationError();
    }

    const auto signOuts = signOuts_[deviceId];
    if (!co_await storeSession(session, deviceId)) {
        co_await logoutIgnoringErrors(target, session);
        throw SessionStorageError();
    }
    // A Disconnect or Forget that began, or signed the device out, while the session was being
    // stored is the user's later word: the login must not outlive it, here or on the device.
    if (signOuts_[deviceId] != signOuts) {
        co_await endOvertakenLogin(deviceId, target, session);
        throw CancellationError();
    }
    co_return session;
}

asio::awaitable<void> AppState::endOvertakenLogin(std::string deviceId, Tovrind::Target target, Tovrind::Session session)
{
    auto self = shared_from_this();
    // A newer login of the device stays.
    if (const auto current = sessions->find(deviceId);
        current != sessions->end() && current->second.belongsToSameLogin(session))
        clearSessionState(deviceId);
    // Cancelling the sign-in must not cancel the logout too.
    const auto logout = startTask([target, session]() { return logoutIgnoringErrors(target, session); });
    co_await Keychain::deleteSession(session);
    co_await logout.value();
}

asio::awaitable<void> AppState::disconnect(std::string deviceId)
{
    auto self = shared_from_this();
    disconnecting.mutate([&](auto& ids) { ids.insert(deviceId); });
    rebuildDevices();
    recordSignOut(deviceId, false);
    const bool restoring = sessionsBeingRestored_.contains(deviceId);
    // A Keychain read or a sign-in's store under way now is older than this sign-out.
    ++signOuts_[deviceId];
    sessionWritten(deviceId);
    const auto writes = sessionWrites_[deviceId];
    const auto found = sessions->find(deviceId);
    const auto old = found != sessions->end() ? std::optional(found->second) : std::nullopt;

    bool quitting = false;
    try {
        co_await unmountShares(deviceId);
    } catch (const CancellationError&) {
        // A quit while the shares are let go: the sign-out is still made here, so that the next
        // launch finds the device signed out.
        quitting = true;
    } catch (...) {
        // A share still open keeps the device signed in: the launch's read that this sign-out
        // ended is made again.
        pendingSignOuts_.remove(deviceId);
        disconnecting.mutate([&](auto& ids) { ids.erase(deviceId); });
        if (restoring)
            startRestoringSession(deviceId);
        rebuildDevices();
        throw;
    }

    // Only a sign-in that stored its session while the shares were unmounted made a newer login:
    // it stays.
    const auto current = sessions->find(deviceId);
    const bool replaced = sessionWrites_[deviceId] != writes && current != sessions->end() &&
                          !(old && current->second.belongsToSameLogin(*old));
    if (!replaced) {
        // A sign-in still storing its session now ends with this sign-out.
        ++signOuts_[deviceId];
        clearSessionState(deviceId);
        if (old)
            co_await Keychain::deleteSession(*old);
        else
            co_await Keychain::deleteSession(deviceId);
    }
    // Signed out here for good: what is left is the device's own part.
    settleSignOut(deviceId);
    // The device hears of the logout only once its shares are let go.
    if (const auto hosts = target(deviceId); hosts && old && !quitting)
        co_await logoutIgnoringErrors(*hosts, *old);

    disconnecting.mutate([&](auto& ids) { ids.erase(deviceId); });
    rebuildDevices();
    if (quitting)
        throw CancellationError();
}

asio::awaitable<void> AppState::forget(std::string deviceId)
{
    auto self = shared_from_this();
    recordSignOut(deviceId, true);
    // A quit during the sign-out still forgets the device here, so that the next launch does not
    // know it; it waits for nothing the device, the file system or the keychain has to answer.
    bool quitting = false;
    try {
        co_await disconnect(deviceId);
    } catch (const CancellationError&) {
        quitting = true;
    } catch (...) {
        // A share still open keeps the device, signed in.
        pendingSignOuts_.remove(deviceId);
        throw;
    }
    // Signed out: a sign-in under way now ends its login instead of keeping it.
    ++forgets_[deviceId];
    // A login under way needs the device's trust and connections until its sign-in has stored or
    // ended it. A sign-in that stored its login meanwhile, or while the shares were unmounted,
    // keeps it through a Disconnect, but a forgotten device keeps none: it is signed out again.
    while (!quitting) {
        if (auto logins = loginsUnderWay_.extract(deviceId)) {
            for (const auto& login : logins.mapped()) {
                try {
                    co_await login.value();
                } catch (...) {
                    // Its sign-in answers for how it ended; only the end matters here.
                }
            }
        } else if (sessions->contains(deviceId)) {
            try {
                co_await disconnect(deviceId);
            } catch (const CancellationError&) {
                quitting = true;
            }
        } else {
            break;
        }
    }
    explicitlyClaimedDeviceIds.mutate([&](auto& ids) { ids.erase(deviceId); });
    manuallyIdentifiedCandidates.mutate([&](auto& candidates) { candidates.erase(deviceId); });
    connectionHosts.mutate([&](auto& hosts) { hosts.erase(deviceId); });
    // The device leaves the saved devices before its authority, whose removal waits for the
    // keychain. A failed write leaves it saved, without session or pinned authority, until the
    // next launch forgets it.
    std::exception_ptr saveFailure;
    try {
        config.mutate([&](Config& all) { all.remove(deviceId); });
    } catch (...) {
        saveFailure = std::current_exception();
    }
    if (!saveFailure)
        rebuildDevices();
    co_await Tovrind::forgetLocalHTTPSIdentity(deviceId);
    if (saveFailure)
        std::rethrow_exception(saveFailure);
    pendingSignOuts_.remove(deviceId);
    if (quitting)
        throw CancellationError();
}

}
