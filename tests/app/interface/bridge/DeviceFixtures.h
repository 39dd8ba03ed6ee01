#pragma once

#include "app/interface/bridge/StateSnapshot.h"
#include "app/state/Device.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface::testing {

// A device as the state lists it, shaped by a few fields that the view rules read.
inline Device device(std::string id, bool saved = false,
                     DeviceReachability reachability = DeviceReachability::online,
                     ConnectionState connection = ConnectionState::notAuthenticated,
                     std::optional<bool> onboarded = std::nullopt)
{
    Device made;
    made.id = id;
    made.name = "Tovrin " + id;
    made.host = id + ".local";
    made.model = "Tovrin Kelpa";
    made.reachability = reachability;
    made.saved = saved;
    made.connection = connection;
    made.onboarded = onboarded;
    return made;
}

// The devices listed once the first search ended, each reachable through its host.
inline StateSnapshot listing(std::vector<Device> devices)
{
    StateSnapshot snapshot;
    snapshot.initialDiscoveryInProgress = false;
    for (const auto& listed : devices)
        snapshot.answers[listed.id].target = Tovrind::Target(listed.id, {listed.host});
    snapshot.devices = std::move(devices);
    return snapshot;
}

}
