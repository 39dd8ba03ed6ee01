#include "app/state/IdentifySavedDevice.h"

#include "kit/api/identification/DeviceIdentification.h"
#include "kit/api/identification/EndpointResolution.h"

namespace tovrin {

asio::awaitable<std::optional<SavedDeviceIdentity>> identifySavedDevice(SavedDevice device)
{
    try {
        // resolvedHost, unlike resolveEndpoint, refuses a device whose authority is not pinned.
        auto host = co_await Tovrind::resolvedHost(device.nativeTarget());
        auto identity = co_await Tovrind::identify(host, device.id);
        if (!identity || identity->id != device.id)
            co_return std::nullopt;
        co_return SavedDeviceIdentity{std::move(host), std::move(*identity)};
    } catch (...) {
        // The caller sees an unreachable device, whatever the cause.
        co_return std::nullopt;
    }
}

}
