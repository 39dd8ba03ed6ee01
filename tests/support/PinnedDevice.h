#pragma once

#include "tests/support/ScriptedKeychain.h"
#include "tests/support/SimulatedDevice.h"

#include <string>

namespace tovrin::testing {

// A simulated device whose authority is pinned in a scripted keychain and whose names are
// routed to it. Its end forgets the device's pooled sessions and every loopback route.
class PinnedDevice {
public:
    explicit PinnedDevice(SimulatedDevice::Options options = {});
    ~PinnedDevice();
    PinnedDevice(const PinnedDevice&) = delete;
    PinnedDevice& operator=(const PinnedDevice&) = delete;

    ScriptedKeychain keychain;
    const std::string deviceId = ScriptedKeychain::uniqueDeviceId();
    SimulatedDevice device;
};

}
