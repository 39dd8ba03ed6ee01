/*
 * Turns address text into a known device and lets a device added that way be removed again.
 * Discovery ends in one of three ways: a device that needs an update yields just its host, a saved
 * one gains the hosts it was found under, and an unknown one is kept as a manual candidate,
 * outside the config, for rebuildDevices to list.
 */
#include "app/state/AppState.h"

#include "core/Cancellation.h"
#include "kit/api/discovery/ManualDiscovery.h"
#include "kit/api/identification/LocalHTTPSEnrollment.h"

#include <algorithm>

namespace tovrin {

asio::awaitable<AppState::AddressOutcome> AppState::connectByAddress(std::string text)
{
    // The caller may drop its reference while the discovery waits.
    auto self = shared_from_this();
    auto result = co_await Tovrind::discoverManually(std::move(text), knownDeviceIds());
    // However late the answer comes, a cancelled attempt stores nothing.
    co_await checkCancellation();
    if (const auto* old = std::get_if<Tovrind::UpdateRequiredDevice>(&result))
        co_return AddressUpdateRequired{old->host};

    const auto& device = std::get<IdentifiedDevice>(result);
    const auto saved = config->savedDevices().find(device.id());
    if (saved != config->savedDevices().end()) {
        // The edit is made on a copy, so a failed changeConfig is rethrown before the candidate is
        // dropped or a probe recorded.
        auto remembered = saved->second;
        std::vector<std::string> hosts{device.host()};
        hosts.insert(hosts.end(), device.addresses().begin(), device.addresses().end());
        remembered.rememberConnectionCandidates(hosts);
        if (auto failure = changeConfig([&](Config& config) { config.save(remembered); }))
            std::rethrow_exception(failure);
        // A manual candidate is listed as online for as long as it exists, whereas a probe counts
        // only while fresh.
        manuallyIdentifiedCandidates.mutate([&](auto& candidates) { candidates.erase(device.id()); });
        recordProbe(device.id(), device.host(), device.discoveryInfo());
    } else {
        manuallyIdentifiedCandidates.mutate([&](auto& candidates) { candidates.insert_or_assign(device.id(), device); });
        connectionHosts.mutate([&](auto& hosts) { hosts.insert_or_assign(device.id(), device.host()); });
        refreshUpdateRequiredDevices();
        rebuildDevices();
    }
    co_return AddressDevice{device.id()};
}

bool AppState::canRemoveManualDevice(const std::string& deviceId) const
{
    // A device that mDNS also sees cannot be removed, since identifiedCandidates would list it
    // again at the next rebuild.
    return !config->savedDevices().contains(deviceId) && manuallyIdentifiedCandidates->contains(deviceId) &&
           std::ranges::none_of(*mdnsIdentifiedCandidates,
                                [&](const IdentifiedDevice& device) { return device.id() == deviceId; });
}

void AppState::removeManualDevice(const std::string& deviceId)
{
    if (!canRemoveManualDevice(deviceId))
        return;
    manuallyIdentifiedCandidates.mutate([&](auto& candidates) { candidates.erase(deviceId); });
    connectionHosts.mutate([&](auto& hosts) { hosts.erase(deviceId); });
    bool claimed = false;
    // The erase count tells whether this id had been claimed; the authority is forgotten only in
    // that case.
    explicitlyClaimedDeviceIds.mutate([&](auto& ids) { claimed = ids.erase(deviceId) > 0; });
    refreshUpdateRequiredDevices();
    rebuildDevices();
    // The pinned authority goes without the caller waiting; its outcome is not observed.
    if (claimed)
        startTask([deviceId]() { return Tovrind::forgetLocalHTTPSIdentity(deviceId); });
}

}
