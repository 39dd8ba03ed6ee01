/*
 * Pins a simulated device's authority under a fresh device id, then serves each of its names; the
 * destructor clears the sessions and routes, which outlive the object otherwise.
 */
#include "tests/support/PinnedDevice.h"

#include "kit/api/sessions/Keychain.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "platform/http/LoopbackRoutes.h"

namespace tovrin::testing {

PinnedDevice::PinnedDevice(SimulatedDevice::Options options) : device(options)
{
    // Puts the certificate straight into the scripted store, so no loop has to run for it.
    keychain.store().items().addItem(Keychain::baseQuery(Keychain::localHTTPSCAService, deviceId), device.authority().der(),
                                     platform::security::Accessibility::afterFirstUnlockThisDeviceOnly);
    for (const auto& name : options.names)
        device.serveAs(name);
}

PinnedDevice::~PinnedDevice()
{
    LocalHTTPSSessionPool::shared().removeSessions(deviceId);
    platform::http::testing::removeLoopbackRoutes();
}

}
