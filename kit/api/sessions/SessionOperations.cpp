/*
 * Carries out sign-in, renewal and sign-out. The overloads taking a host do the work; those taking
 * a Target let withResolvedEndpoint() choose the host and call the first kind with it. Renewal
 * goes through the shared coordinator and so may write to the Keychain, while sign-in and sign-out
 * send their requests directly and leave storage to the caller.
 */
#include "kit/api/sessions/SessionOperations.h"

#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/requests/EmptyInput.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/requests/ProcedureRequest.h"
#include "kit/api/sessions/NativeLoginInput.h"
#include "kit/api/sessions/RefreshAccess.h"
#include "kit/api/sessions/SessionCoordinator.h"

namespace tovrin::Tovrind {

namespace {

constexpr auto requestTimeout = std::chrono::seconds(10);

}

asio::awaitable<Session> login(std::string host, std::string deviceId, std::string userId, std::string password,
                               std::optional<std::string> totpToken)
{
    static constexpr std::string_view procedure = "user.loginNative";
    const std::string body =
        json::encode(NativeLoginInput{std::move(userId), std::move(password), std::move(totpToken), NativeClient::current()})
            .dump();
    // The device id is passed as a copy because the session built below still needs it. No bearer
    // token exists yet, hence the nullopt.
    auto [reply, response] = co_await sendSecureRequest(std::move(host), std::string(procedure), "POST", requestTimeout,
                                                        body, deviceId, std::nullopt);
    auto login = decodeEnvelope<NativeSessionResponse>(reply, response.statusCode, procedure);
    co_return Session{std::move(deviceId), std::move(login.accountId), std::move(login.accessToken),
                      login.accessExpiresAt, std::move(login.deviceToken)};
}

// Not a coroutine: it hands on the coordinator's awaitable. Without `force`, a stored token with
// more than the leeway left comes back without a request.
asio::awaitable<Session> renewSession(std::string host, Session session)
{
    return SessionCoordinator::shared().validSession(std::move(host), std::move(session), false, std::nullopt);
}

asio::awaitable<void> logout(std::string host, Session session)
{
    static constexpr std::string_view procedure = "user.logout";
    const std::string body = json::encode(EmptyInput{}).dump();
    Reply reply = co_await sendRequest(host, std::string(procedure), "POST", session.deviceId, session.accessToken, body,
                                       requestTimeout);
    // Only a 401 leads to a second attempt; any other status goes straight to the decoding below.
    if (reply.second.statusCode == 401) {
        // Calls refreshAccess() rather than the coordinator, so the renewed token is used for this
        // one request and never saved. If this renewal throws, the sign-out ends with that error.
        Session renewed = co_await refreshAccess(host, session);
        reply = co_await sendRequest(std::move(host), std::string(procedure), "POST", renewed.deviceId,
                                     renewed.accessToken, body, requestTimeout);
    }
    // Decodes whichever reply came last. The value is dropped; the call is there to throw when the
    // device answered with an error.
    decodeEnvelope<bool>(reply.first, reply.second.statusCode, procedure);
}

asio::awaitable<Session> login(Target target, std::string userId, std::string password,
                               std::optional<std::string> totpToken)
{
    // Copied out before `target` is moved into the call below.
    std::string deviceId = target.deviceId;
    // `true` here and for logout, `false` for renewal: this keeps a sign-in to one host, whereas a
    // renewal may be repeated on another.
    return withResolvedEndpoint(std::move(target), true,
                                [deviceId = std::move(deviceId), userId = std::move(userId),
                                 password = std::move(password), totpToken = std::move(totpToken)](std::string host) {
                                    // The captured values are copied, not moved, so the function
                                    // object stays usable after a call.
                                    return login(std::move(host), deviceId, userId, password, totpToken);
                                });
}

asio::awaitable<Session> renewSession(Target target, Session session)
{
    // A repeated call starts from the same captured session, and validSession() reads the stored
    // login afresh each time.
    return withResolvedEndpoint(std::move(target), false, [session = std::move(session)](std::string host) {
        return renewSession(std::move(host), session);
    });
}

asio::awaitable<void> logout(Target target, Session session)
{
    return withResolvedEndpoint(std::move(target), true, [session = std::move(session)](std::string host) {
        return logout(std::move(host), session);
    });
}

}
