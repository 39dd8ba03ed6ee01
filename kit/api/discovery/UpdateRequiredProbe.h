#pragma once

#include "core/Asio.h"

#include <string>

namespace tovrin::Tovrind {

// Whether the device at `host` runs software too old to be identified: it answers
// system.version as a device of this kind and offers no identity procedure at all (it answers
// system.localHttpsIdentity with an HTTP error, or with something that is not an identity).
// Any other failure answers false, so a current device is never taken for an old one. Throws
// only CancellationError.
asio::awaitable<bool> isUpdateRequired(std::string host);

}
