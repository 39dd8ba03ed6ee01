#pragma once

#include "core/Asio.h"
#include "kit/devices/DiscoveryInfo.h"
#include "kit/devices/SavedDevice.h"

#include <optional>
#include <string>

namespace tovrin {

// The host that answers for a saved device now, and who the device said it is.
struct SavedDeviceIdentity {
    std::string host;
    Tovrind::DiscoveryInfo identity;
};

// Resolves the working host of the saved device through its pinned authority and asks that host
// for the device's identity. Nothing when either step fails, the device answers with another id,
// or the caller is cancelled; it never throws and touches no state.
asio::awaitable<std::optional<SavedDeviceIdentity>> identifySavedDevice(SavedDevice device);

}
