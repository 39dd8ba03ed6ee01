/*
 * Asks the procedures that need no login, sending a device id where the authenticated queries send
 * a session. The host forms give queryWithoutSession a procedure and a result type; the target
 * forms have a host resolved first and then call the host form with the target's own device id.
 */
#include "kit/api/operations/UnauthenticatedQueries.h"

#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/requests/ProcedureRequest.h"

namespace tovrin::Tovrind {

namespace {

template <typename T>
asio::awaitable<T> queryWithoutSession(std::string host, std::string deviceId, std::string procedure)
{
    auto [body, response] = co_await sendSecureRequest(std::move(host), procedure, "GET", std::chrono::seconds(10),
                                                       std::nullopt, std::move(deviceId), std::nullopt);
    co_return decodeEnvelope<T>(body, response.statusCode, procedure);
}

}

asio::awaitable<bool> is2faEnabled(std::string host, std::string deviceId)
{
    return queryWithoutSession<bool>(std::move(host), std::move(deviceId), "user.is2faEnabled");
}

asio::awaitable<std::vector<Account>> listAccounts(std::string host, std::string deviceId)
{
    return queryWithoutSession<std::vector<Account>>(std::move(host), std::move(deviceId), "user.listAccounts");
}

asio::awaitable<bool> is2faEnabled(Target target)
{
    // Copied before target is moved: the arguments of one call have no fixed order, so reading
    // target.deviceId among them could find a moved-from string.
    std::string deviceId = target.deviceId;
    return withResolvedEndpoint(std::move(target), false, [deviceId = std::move(deviceId)](std::string host) {
        return is2faEnabled(std::move(host), deviceId);
    });
}

asio::awaitable<std::vector<Account>> listAccounts(Target target)
{
    std::string deviceId = target.deviceId;
    // deviceId stays in the callback and is copied per call, so a second host is asked with the
    // same id.
    return withResolvedEndpoint(std::move(target), false, [deviceId = std::move(deviceId)](std::string host) {
        return listAccounts(std::move(host), deviceId);
    });
}

}
