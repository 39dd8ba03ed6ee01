#pragma once

#include "kit/api/KeychainResults.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tovrin {

// The authority pinned for the device, read under Keychain::localHTTPSCALock(), which is held
// for the read alone.
Keychain::LocalHTTPSCAReadResult readPinnedAuthority(std::string_view deviceId);

// Its DER bytes. Throws LocalHTTPSTransportError storageUnavailable when the Keychain cannot
// be read now, notEnrolled when nothing is pinned.
std::vector<std::uint8_t> pinnedAuthority(std::string_view deviceId);

}
