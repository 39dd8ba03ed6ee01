#pragma once

#include "core/Asio.h"
#include "kit/api/sessions/KeychainResults.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin {

// The authority pinned for the device, read under Keychain::localHTTPSCALock(), which is held
// for the read alone.
asio::awaitable<Keychain::LocalHTTPSCAReadResult> readPinnedAuthority(std::string deviceId);

// Its DER bytes. Throws LocalHTTPSTransportError storageUnavailable when the Keychain cannot
// be read now, notEnrolled when nothing is pinned.
asio::awaitable<std::vector<std::uint8_t>> pinnedAuthority(std::string deviceId);

}
