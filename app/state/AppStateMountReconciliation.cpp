/*
 * Finds the mounted shares that belong to a device and keeps the list of those recorded for it.
 * reconcileMounts first narrows the mounted volumes to the device's hosts and recorded mounts,
 * then accepts a host if it is already verified or answers as this device, and leaves the final
 * choice to Mounter::filterMounts.
 */
#include "app/state/AppState.h"

#include "app/state/HostKey.h"
#include "core/Cancellation.h"
#include "core/TaskGroup.h"
#include "kit/api/identification/HostChecks.h"

#include <algorithm>

namespace tovrin {

namespace {

std::set<std::string> hostKeys(const std::set<std::string>& hosts)
{
    const auto keys = normalizedHosts(hosts);
    return {keys.begin(), keys.end()};
}

}

// Joins the hosts of the listed device and of its saved record, either of which may be missing,
// and drops those that are not valid local endpoints. A device in neither place gives an empty
// set, and then only recorded mounts can become candidates.
std::set<std::string> AppState::deviceHosts(const std::string& deviceId) const
{
    std::set<std::string> hosts;
    auto add = [&](const std::string& host, const std::vector<std::string>& addresses) {
        hosts.insert(host);
        hosts.insert(addresses.begin(), addresses.end());
    };
    if (const auto listed = device(deviceId))
        add(listed->host, listed->addresses);
    const auto saved = config->savedDevices().find(deviceId);
    if (saved != config->savedDevices().end())
        add(saved->second.host, saved->second.addresses);
    std::erase_if(hosts, [](const std::string& host) { return !SavedDevice::isValidLocalEndpointHost(host); });
    return hosts;
}

asio::awaitable<std::vector<Mounter::MountedShare>> AppState::reconcileMounts(std::string deviceId,
                                                                              std::set<std::string> verifiedHosts)
{
    auto self = shared_from_this();
    co_await checkCancellation();
    const auto deviceKeys = hostKeys(deviceHosts(deviceId));
    std::vector<Mounter::MountedShare> candidates;
    auto mountedShares = co_await Mounter::mountedShares();
    for (auto& mounted : mountedShares)
        if (deviceKeys.contains(hostKey(mounted.host)) || isKnownMount(mounted, deviceId))
            candidates.push_back(std::move(mounted));
    co_await checkCancellation();
    if (candidates.empty())
        co_return candidates;

    // The host last resolved for the device counts as verified, which spares it a check.
    const auto connectionHost = connectionHosts->find(deviceId);
    if (connectionHost != connectionHosts->end())
        verifiedHosts.insert(connectionHost->second);
    const auto trustedKeys = hostKeys(verifiedHosts);
    std::set<std::string> accepted;
    for (const auto& candidate : candidates)
        if (trustedKeys.contains(hostKey(candidate.host)))
            accepted.insert(hostKey(candidate.host));

    // One check per host, with the first volume's spelling; what this process mounted needs none.
    std::map<std::string, std::string> hostsToCheck;
    for (const auto& candidate : candidates)
        if (!isKnownMount(candidate, deviceId))
            hostsToCheck.try_emplace(hostKey(candidate.host), candidate.host);
    // Hosts accepted above need no request.
    std::erase_if(hostsToCheck, [&](const auto& entry) { return accepted.contains(entry.first); });
    using Answer = std::pair<std::string, bool>;
    // The checks run side by side, while their answers are taken one at a time here, so only this
    // body changes the accepted set.
    co_await withTaskGroup<Answer>([&](TaskGroup<Answer>& group) -> asio::awaitable<void> {
        for (const auto& [key, host] : hostsToCheck)
            group.addTask([key, host, deviceId]() -> asio::awaitable<Answer> {
                co_return Answer{key, co_await Tovrind::isKnownEndpointAvailable(host, deviceId)};
            });
        while (auto answer = co_await group.next())
            if (answer->second)
                accepted.insert(answer->first);
    });
    co_await checkCancellation();

    // Looked up after the waits, so a mount recorded or removed meanwhile is taken into account.
    const auto known = knownMounts->find(deviceId);
    co_return Mounter::filterMounts(candidates, accepted,
                                    known == knownMounts->end() ? std::vector<Mounter::MountedShare>() : known->second);
}

bool AppState::isKnownMount(const Mounter::MountedShare& share, const std::string& deviceId) const
{
    const auto known = knownMounts->find(deviceId);
    return known != knownMounts->end() &&
           std::ranges::any_of(known->second, [&](const auto& entry) { return Mounter::isSameMount(entry, share); });
}

// Recording the same mount twice leaves one entry; the first mount of a device creates its list.
void AppState::recordKnownMount(const Mounter::MountedShare& share, const std::string& deviceId)
{
    if (!isKnownMount(share, deviceId))
        knownMounts.mutate([&](auto& all) { all[deviceId].push_back(share); });
}

void AppState::removeKnownMount(const std::string& path, const std::string& deviceId)
{
    // Needed because at() below throws for a device without a list. Removing the last mount leaves
    // an empty list behind.
    if (!knownMounts->contains(deviceId))
        return;
    knownMounts.mutate([&](auto& all) {
        std::erase_if(all.at(deviceId), [&](const Mounter::MountedShare& share) { return share.path == path; });
    });
}

}
