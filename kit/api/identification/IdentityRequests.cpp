/*
 * Sends the identity requests, which share one builder for URL and time limit and differ in
 * scheme, procedure and the authority they trust. Each reply goes to the envelope decoder together
 * with its status code, so a refused reply surfaces as an exception and not as an empty record.
 */
#include "kit/api/identification/IdentityRequests.h"

#include "kit/api/requests/Envelope.h"
#include "kit/api/transport/BoundedData.h"
#include "kit/api/transport/DataTrustingCertificate.h"
#include "kit/api/transport/DeviceURL.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/NoRedirectSessions.h"

namespace tovrin::Tovrind {

namespace {

using namespace std::chrono_literals;
using platform::http::Request;

constexpr auto identityTimeLimit = 3s;
// In bytes, 64 KiB. Only the plain HTTP fetch passes this limit; the two HTTPS requests are sent
// without it.
constexpr std::size_t identityReplyLimit = 65536;

// The procedure "system.discoveryInfo" becomes the path "/trpc/system.discoveryInfo". A host that
// gives no URL throws here, before anything is sent.
Request identityRequest(std::string_view scheme, const std::string& host, std::string_view procedure)
{
    auto url = deviceURL(scheme, host, "/trpc/" + std::string(procedure));
    if (!url)
        throw Error(0, "Invalid host: " + host, Error::Kind::server);
    Request request(std::move(*url));
    request.timeoutInterval = identityTimeLimit;
    return request;
}

}

asio::awaitable<DiscoveryInfo> fetchDiscoveryInfo(std::string host, std::string deviceId)
{
    // The device id goes along with the request because the pool looks up the authority pinned for
    // that id.
    auto [body, response] = co_await LocalHTTPSSessionPool::shared().data(
        identityRequest("https://", host, "system.discoveryInfo"), std::move(deviceId));
    co_return decodeEnvelope<DiscoveryInfo>(body, response.statusCode, "system.discoveryInfo");
}

asio::awaitable<DiscoveryInfo> fetchDiscoveryInfoTrusting(std::string host, std::vector<std::uint8_t> certificate)
{
    auto [body, response] =
        co_await dataTrustingCertificate(identityRequest("https://", host, "system.discoveryInfo"), std::move(certificate));
    co_return decodeEnvelope<DiscoveryInfo>(body, response.statusCode, "system.discoveryInfo");
}

asio::awaitable<LocalHTTPSIdentity> fetchLocalHTTPSIdentity(std::string host)
{
    Request request = identityRequest("http://", host, "system.localHttpsIdentity");
    // The reply carries an authority that may end up pinned, so caches are asked not to keep it.
    request.setValue("no-store", "Cache-Control");
    auto [body, response] =
        co_await boundedData(std::move(request), identityFetchSession(co_await asio::this_coro::executor), identityReplyLimit);
    co_return decodeEnvelope<LocalHTTPSIdentity>(body, response.statusCode, "system.localHttpsIdentity");
}

}
