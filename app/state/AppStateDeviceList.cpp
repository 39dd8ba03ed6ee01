/*
 * Builds the device list and answers questions about single devices. rebuildDevices merges three
 * sources by id: identified candidates, then saved devices with a fresh matching probe, then the
 * remaining saved devices, and the first source to supply an id wins. The sorted result goes into
 * devices, which the lookups below read, so a changed candidate, probe or session shows there only
 * after another rebuild.
 */
#include "app/state/AppState.h"

#include "kit/devices/AddressRules.h"

#include <algorithm>
#include <tuple>

namespace tovrin {

namespace {

// Sort group: saved and online is 0, any other saved device 1, unsaved 2. An unsaved device
// therefore comes last even though it is online, and unverified shares a group with offline.
int rank(const Device& device)
{
    if (!device.saved)
        return 2;
    return device.reachability == DeviceReachability::online ? 0 : 1;
}

}

std::vector<IdentifiedDevice> AppState::identifiedCandidates() const
{
    std::map<std::string, IdentifiedDevice> byId;
    for (const auto& identified : *mdnsIdentifiedCandidates)
        byId.insert_or_assign(identified.id(), identified);
    // Written second, so for an id found both ways the manual entry replaces the mDNS one.
    for (const auto& [id, identified] : *manuallyIdentifiedCandidates)
        byId.insert_or_assign(id, identified);
    std::vector<IdentifiedDevice> candidates;
    for (auto& [id, identified] : byId)
        candidates.push_back(std::move(identified));
    // Ties between equal hosts go by id.
    std::ranges::sort(candidates, [](const auto& left, const auto& right) {
        return std::tie(left.host(), left.id()) < std::tie(right.host(), right.id());
    });
    return candidates;
}

// Entry for a device that has answered, hence online. The name and model passed in win over the
// saved ones, but a saved host wins over the one passed in: saved under host A and found at B, the
// device keeps A as its host. An unsaved device without a name is shown by its host.
Device AppState::makeDevice(const std::string& id, std::optional<std::string> name, const std::string& host,
                            const std::vector<std::string>& addresses, std::optional<std::string> model,
                            bool onboarded) const
{
    const auto found = config->savedDevices().find(id);
    const SavedDevice* saved = found == config->savedDevices().end() ? nullptr : &found->second;
    std::vector<std::string> all = saved ? saved->addresses : std::vector<std::string>();
    all.insert(all.end(), addresses.begin(), addresses.end());
    const auto shares = deviceShares->find(id);
    const auto connectionHost = connectionHosts->find(id);
    return Device{
        .id = id,
        .name = name ? std::move(*name) : saved ? saved->name : host,
        .host = saved ? saved->host : host,
        .connectionHost = connectionHost == connectionHosts->end() ? std::nullopt
                                                                   : std::optional(connectionHost->second),
        .addresses = uniqueHosts(all),
        .model = model ? std::move(model) : saved ? saved->model : std::nullopt,
        .userName = saved ? saved->userName : std::nullopt,
        .reachability = DeviceReachability::online,
        .saved = saved != nullptr,
        .connection = connectionState(id),
        .shares = shares == deviceShares->end() ? ShareList() : shares->second,
        .onboarded = onboarded,
        .dashboardUsesHTTPS = saved && saved->dashboardUsesHTTPS == true,
    };
}

Device AppState::savedDeviceEntry(const SavedDevice& saved) const
{
    // Offline is reported only once a check has had its chance. Without a probe record the device
    // stays unverified while the initial check is unfinished or its own probe is in flight; with a
    // record, even a stale one, it is offline.
    auto reachability = DeviceReachability::offline;
    if (!probes->contains(saved.id) &&
        (!*completedInitialReachabilityCheck || probesInFlight->contains(saved.id)))
        reachability = DeviceReachability::unverified;
    return Device{
        .id = saved.id,
        .name = saved.name,
        .host = saved.host,
        .connectionHost = std::nullopt,
        .addresses = saved.addresses,
        .model = saved.model,
        .userName = saved.userName,
        .reachability = reachability,
        .saved = true,
        .connection = connectionState(saved.id),
        .shares = {},
        .onboarded = std::nullopt,
        .dashboardUsesHTTPS = saved.dashboardUsesHTTPS == true,
    };
}

// The limit is exclusive: a probe exactly probeFreshness old is already stale.
bool AppState::isFresh(const ProbeRecord& probe) const
{
    // The continuous clock: a wall clock set back would keep a probe current for hours.
    return Clock::current().now() - probe.checkedAt < probeFreshness;
}

void AppState::rebuildDevices()
{
    std::map<std::string, Device> byId;
    for (const auto& identified : identifiedCandidates()) {
        byId.insert_or_assign(identified.id(), makeDevice(identified.id(), identified.name(), identified.host(),
                                                          identified.addresses(), identified.model(),
                                                          identified.onboarded()));
    }
    for (const auto& [id, saved] : config->savedDevices()) {
        if (byId.contains(id))
            continue;
        const auto probe = probes->find(id);
        // The probe must carry both a host and an identity, and that identity must bear this id;
        // otherwise another device answering at a saved address would be listed as this one.
        if (probe == probes->end() || !probe->second.host || !probe->second.identity ||
            probe->second.identity->id != id || !isFresh(probe->second))
            continue;
        const auto& identity = *probe->second.identity;
        // No name is passed, so makeDevice falls back to the saved name.
        byId.insert_or_assign(id, makeDevice(identity.id, std::nullopt, *probe->second.host, saved.addresses,
                                             identity.device, identity.onboarded));
    }
    for (const auto& [id, saved] : config->savedDevices()) {
        if (!byId.contains(id))
            byId.insert_or_assign(id, savedDeviceEntry(saved));
    }

    std::vector<Device> sorted;
    sorted.reserve(byId.size());
    for (auto& [id, device] : byId)
        sorted.push_back(std::move(device));
    // Ties by id, so that devices of one name keep their places from one rebuild to the next.
    std::ranges::sort(sorted, [this](const Device& left, const Device& right) {
        if (rank(left) != rank(right))
            return rank(left) < rank(right);
        // Both directions are asked, so names the collation treats as equal fall through to the
        // id. Two online saved devices called Home with ids a and b get false twice, and a comes
        // first.
        if (collation_.ascending(left.name, right.name))
            return true;
        if (collation_.ascending(right.name, left.name))
            return false;
        return left.id < right.id;
    });
    devices.set(std::move(sorted));
}

// The first match wins, so the order is a priority: an id in both expired and sessions is reported
// as expired, and a connect or disconnect under way hides either.
ConnectionState AppState::connectionState(const std::string& deviceId) const
{
    if (connecting->contains(deviceId))
        return ConnectionState::connecting;
    if (disconnecting->contains(deviceId))
        return ConnectionState::disconnecting;
    if (expired->contains(deviceId))
        return ConnectionState::expired;
    if (sessions->contains(deviceId))
        return ConnectionState::connected;
    // These ids have no entry in sessions, yet they must not look signed out while their session
    // may still come back.
    if (unavailableSessionIds->contains(deviceId) || sessionsBeingRestored_.contains(deviceId))
        return ConnectionState::connecting;
    return ConnectionState::notAuthenticated;
}

bool AppState::isBusy() const
{
    return !connecting->empty() || !disconnecting->empty() || !foregroundMounts->empty();
}

// False when nothing is saved, so an empty list does not pass for a disconnected one. An
// unverified device also gives false, because its state is still open; an offline one counts as
// disconnected even if its session is still held.
bool AppState::allSavedDevicesDisconnected() const
{
    bool anySaved = false;
    for (const auto& listed : *devices) {
        if (!listed.saved)
            continue;
        anySaved = true;
        if (listed.reachability == DeviceReachability::unverified)
            return false;
        if (listed.reachability == DeviceReachability::online && listed.connection == ConnectionState::connected)
            return false;
    }
    return anySaved;
}

// Returns a copy, since the next rebuild replaces the whole list.
std::optional<Device> AppState::device(std::string_view id) const
{
    const auto found = std::ranges::find(*devices, id, &Device::id);
    if (found == devices->end())
        return std::nullopt;
    return *found;
}

// Hosts are gathered in order: the listed host, its addresses, then the saved connection hosts.
// The saved part also serves a device that is in the config but not yet in the list.
std::optional<Tovrind::Target> AppState::target(const std::string& deviceId) const
{
    std::vector<std::string> hosts;
    if (const auto listed = device(deviceId)) {
        hosts.push_back(listed->host);
        hosts.insert(hosts.end(), listed->addresses.begin(), listed->addresses.end());
    }
    if (const auto saved = config->savedDevices().find(deviceId); saved != config->savedDevices().end()) {
        const auto savedHosts = saved->second.connectionHosts();
        hosts.insert(hosts.end(), savedHosts.begin(), savedHosts.end());
    }
    Tovrind::Target target(deviceId, hosts);
    // Tests the hosts the Target holds, not the local list, so a caller never receives a target
    // without a host.
    if (target.hosts.empty())
        return std::nullopt;
    return target;
}

void AppState::setDashboardUsesHTTPS(bool value, const std::string& deviceId)
{
    const auto failure = changeConfig([&](Config& saved) {
        saved.update(deviceId, [value](SavedDevice& device) { device.dashboardUsesHTTPS = value; });
    });
    // The list carries its own copy of this setting, so it is rebuilt after a successful change
    // and left alone after a failed one.
    if (!failure)
        rebuildDevices();
}

}
