/*
 * Trades the session's device token for a new access token in a single request and returns the
 * session with that token and its expiry filled in.
 */
#include "kit/api/sessions/RefreshAccess.h"

#include "kit/api/requests/Envelope.h"
#include "kit/api/requests/ProcedureRequest.h"
#include "kit/api/sessions/NativeRefreshInput.h"

namespace tovrin::Tovrind {

asio::awaitable<Session> refreshAccess(std::string host, Session session)
{
    static constexpr std::string_view procedure = "user.refreshNativeAccess";
    const std::string body = json::encode(NativeRefreshInput{session.deviceToken, NativeClient::current()}).dump();
    auto [reply, response] = co_await sendRequest(std::move(host), std::string(procedure), "POST", session.deviceId,
                                                  std::nullopt, body, std::chrono::seconds(10));
    auto access = decodeEnvelope<NativeAccessResponse>(reply, response.statusCode, procedure);
    // Only the access token and its expiry change, so the result still belongs to the same login
    // as the argument; a conditional save in the Keychain depends on that.
    session.accessToken = std::move(access.accessToken);
    session.accessExpiresAt = access.accessExpiresAt;
    co_return session;
}

}
