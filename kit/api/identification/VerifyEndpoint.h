#pragma once

#include "core/Asio.h"
#include "kit/devices/EndpointVerification.h"

#include <string>

namespace tovrin::Tovrind {

// Whether `host` answers as the device through the authority pinned for it: verified; rejected
// (storage when the pin cannot be read, trust for a certificate or identity that does not
// match or no pin at all, protocolFailure for any other answer); unavailable when the host
// cannot be reached or the check was cancelled. Never throws.
asio::awaitable<EndpointVerification> verifyEndpoint(std::string host, std::string deviceId);

}
