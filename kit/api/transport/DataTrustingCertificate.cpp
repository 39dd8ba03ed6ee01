/*
 * Performs one HTTPS request with a session built only for it. The host and the certificate bytes
 * are checked first, so bad input throws before a session exists. The delegate then answers the
 * server's trust challenge from that certificate, while boundedData() runs the transfer and caps
 * the reply.
 */
#include "kit/api/transport/DataTrustingCertificate.h"

#include "kit/api/transport/BoundedData.h"
#include "kit/api/transport/LocalHTTPSSessionDelegate.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "platform/http/Session.h"

namespace tovrin {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t candidateReplyLimit = 65536;
// What a request waits when it names no limit of its own.
constexpr Duration defaultRequestTimeout = 60s;

}

asio::awaitable<std::pair<std::string, platform::http::Response>>
dataTrustingCertificate(platform::http::Request request, std::vector<std::uint8_t> candidateAuthorityDER)
{
    const auto& host = request.url.host();
    if (!host)
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::invalidCertificate);
    auto candidate = platform::security::Certificate::fromDER(candidateAuthorityDER);
    if (!candidate)
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::invalidCertificate);
    auto delegate = std::make_shared<LocalHTTPSSessionDelegate>(*host, std::move(*candidate));
    // The resource limit follows the request: a timeoutInterval of 5 s gives 5 s, none gives 60 s.
    // The 10 s request timeout stays either way.
    auto session = platform::http::Session::make(
        co_await asio::this_coro::executor,
        {.timeoutIntervalForRequest = 10s,
         .timeoutIntervalForResource = request.timeoutInterval.value_or(defaultRequestTimeout)},
        delegate);
    // The session serves this one request, whatever its outcome.
    struct Invalidation {
        // A destructor ends the session on return and on a throw from boundedData() alike.
        platform::http::Session& session;
        ~Invalidation() { session.finishTasksAndInvalidate(); }
    } invalidation{*session};
    co_return co_await boundedData(std::move(request), *session, candidateReplyLimit);
}

}
