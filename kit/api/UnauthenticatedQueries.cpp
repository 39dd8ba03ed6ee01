/*
 * Asks a device whether two-factor login is on and decodes the reply as a bool.
 */
#include "kit/api/UnauthenticatedQueries.h"

#include "kit/api/Envelope.h"
#include "kit/api/ProcedureRequest.h"

namespace tovrin::Tovrind {

asio::awaitable<bool> is2faEnabled(std::string host, std::string deviceId)
{
    constexpr auto procedure = "user.is2faEnabled";
    // The last argument, an empty session, makes this a call without an access token.
    auto [body, response] = co_await sendSecureRequest(std::move(host), procedure, "GET", std::chrono::seconds(10),
                                                       std::nullopt, std::move(deviceId), std::nullopt);
    co_return decodeEnvelope<bool>(body, response.statusCode, procedure);
}

}
