/*
 * Reads the authority pinned for a device and turns the outcome into either its bytes or an
 * exception.
 */
#include "kit/api/PinnedAuthority.h"

#include "kit/api/Keychain.h"
#include "kit/api/LocalHTTPSTransportError.h"

namespace tovrin {

Keychain::LocalHTTPSCAReadResult readPinnedAuthority(std::string_view deviceId)
{
    std::lock_guard lock(Keychain::localHTTPSCALock());
    return Keychain::readLocalHTTPSCA(deviceId);
}

std::vector<std::uint8_t> pinnedAuthority(std::string_view deviceId)
{
    auto read = readPinnedAuthority(deviceId);
    if (std::holds_alternative<Keychain::Unavailable>(read))
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::storageUnavailable);
    if (std::holds_alternative<Keychain::Missing>(read))
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::notEnrolled);
    // std::get throws std::bad_variant_access for any alternative not handled above, so a new
    // outcome needs its own branch.
    return std::get<Keychain::Found<std::vector<std::uint8_t>>>(std::move(read)).value;
}

}
