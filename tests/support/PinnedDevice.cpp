#include "tests/support/PinnedDevice.h"

#include "kit/api/Keychain.h"
#include "kit/api/LocalHTTPSSessionPool.h"
#include "platform/http/LoopbackRoutes.h"

namespace tovrin::testing {

PinnedDevice::PinnedDevice(SimulatedDevice::Options options) : device(options)
{
    Keychain::addLocalHTTPSCAIfAbsent(device.authority().der(), deviceId);
    for (const auto& name : options.names)
        device.serveAs(name);
}

PinnedDevice::~PinnedDevice()
{
    LocalHTTPSSessionPool::shared().removeSessions(deviceId);
    platform::http::testing::removeLoopbackRoutes();
}

}
