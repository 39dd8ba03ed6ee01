/*
 * Reads a device's pinned authority under the keychain lock, and offers the same read with its two
 * unsuccessful answers turned into exceptions.
 */
#include "kit/api/sessions/PinnedAuthority.h"

#include "kit/api/sessions/Keychain.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"

namespace tovrin {

asio::awaitable<Keychain::LocalHTTPSCAReadResult> readPinnedAuthority(std::string deviceId)
{
    // The guard lives in the coroutine's frame, so the lock is held across the awaited read. It is
    // not recursive: a caller that already holds it must not call this.
    auto guard = co_await Keychain::localHTTPSCALock().lock();
    co_return co_await Keychain::readLocalHTTPSCA(std::move(deviceId));
}

asio::awaitable<std::vector<std::uint8_t>> pinnedAuthority(std::string deviceId)
{
    auto read = co_await readPinnedAuthority(std::move(deviceId));
    if (std::holds_alternative<Keychain::Unavailable>(read))
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::storageUnavailable);
    if (std::holds_alternative<Keychain::Missing>(read))
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::notEnrolled);
    co_return std::get<Keychain::Found<std::vector<std::uint8_t>>>(std::move(read)).value;
}

}
