/*
 * Answers yes-or-no questions about a host by asking it for its discovery record and comparing the
 * id in it with the expected one. One check goes over HTTPS and needs a pinned authority first;
 * the other goes over plain HTTP through the shared session and needs none. A failed request or an
 * undecodable reply counts as false.
 */
#include "kit/api/identification/HostChecks.h"

#include "kit/api/identification/IdentityRequests.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/api/transport/DeviceURL.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "kit/devices/DiscoveryInfo.h"
#include "platform/http/Session.h"

namespace tovrin::Tovrind {

asio::awaitable<bool> isKnownEndpointAvailable(std::string host, std::string deviceId)
{
    if (!std::holds_alternative<Keychain::Found<std::vector<std::uint8_t>>>(co_await readPinnedAuthority(deviceId)))
        co_return false;
    try {
        DiscoveryInfo info = co_await fetchDiscoveryInfo(std::move(host), deviceId);
        // An answer alone is not enough: the address may by now belong to another device, so the
        // ids must match.
        co_return info.id == deviceId;
    } catch (...) {
        co_return false;
    }
}

asio::awaitable<bool> isBrowserEndpoint(std::string host, std::string expectedDeviceId, Duration timeout)
{
    auto url = deviceURL("http://", host, "/trpc/system.discoveryInfo");
    if (!url)
        co_return false;
    platform::http::Request request(std::move(*url));
    // Asks caches not to keep the reply, since the check is about the host as it is now.
    request.setValue("no-store", "Cache-Control");
    request.timeoutInterval = timeout;
    try {
        auto& session = sharedSession(co_await asio::this_coro::executor);
        auto [body, response] = co_await session.data(std::move(request));
        co_return decodeEnvelope<DiscoveryInfo>(body, response.statusCode, "system.discoveryInfo").id == expectedDeviceId;
    } catch (...) {
        co_return false;
    }
}

}
