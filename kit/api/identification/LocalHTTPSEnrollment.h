#pragma once

#include "core/Asio.h"
#include "kit/devices/DiscoveryInfo.h"
#include "kit/devices/IdentifiedDevice.h"
#include "kit/devices/TovrindTarget.h"

#include <string>

// Pinning a device's certificate authority, the one trust anchor of its HTTPS connections. An
// authority is pinned only after an HTTPS answer that trusted nothing else named the same device.
namespace tovrin::Tovrind {

// Pins the authority that came with the device's identification, in place of any pinned under
// its id (the user is adding this device now), and drops the device's pooled sessions when the
// pin changed. Throws LocalHTTPSTransportError (identityChanged without a candidate authority
// or for another id, storageUnavailable when it cannot be stored) or the request's errors.
asio::awaitable<DiscoveryInfo> claimLocalHTTPSIdentity(IdentifiedDevice device);

// Makes sure a saved device has an authority pinned before sign-in: false when one was pinned
// already (no request is made); true when this call found none and left one pinned. Never
// replaces a pinned authority. Throws LocalHTTPSTransportError or the requests' errors; nothing
// is written when it fails.
asio::awaitable<bool> prepareSavedDeviceForSignIn(Target target);

// Removes the device's pinned authority, whatever the Keychain answers, and its pooled sessions.
// Call it on the main loop.
asio::awaitable<void> forgetLocalHTTPSIdentity(std::string deviceId);

}
