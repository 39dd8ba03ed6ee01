#pragma once

#include "app/state/Device.h"

#include <optional>
#include <string>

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

}
