/*
 * Turns a procedure call into an HTTPS request and sorts its failures into the kinds the
 * application acts on. sendSecureRequest settles which session to use and hands over to
 * sendRequest, which builds the request and passes it through sendToDevice to sendThroughPool.
 * Errors come back the same way: certificate and pool errors are converted first, and sendToDevice
 * then folds the remaining transport failures. An HTTP error status is returned as a reply, though
 * a 401 first causes one renewal in sendSecureRequest.
 */
#include "kit/api/requests/ProcedureRequest.h"

#include "core/CancellationError.h"
#include "kit/api/requests/Error.h"
#include "kit/api/requests/ValidSessionSource.h"
#include "kit/api/transport/DeviceURL.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "kit/api/transport/URLErrorClassification.h"
#include "platform/http/URLError.h"

namespace tovrin::Tovrind {

using platform::http::URLError;

namespace {

// A request other than a query may have been carried out before its connection went: whoever
// reads the log must not take it for a failure that left no trace.
std::string lostRequestNote(const std::string& method, const URLError& error)
{
    // An empty note leaves the log text equal to the message. A POST that ends in
    // networkConnectionLost gets the note, while a POST that fails with another code does not.
    if (method == "GET" || method == "HEAD" || error.code() != URLError::Code::networkConnectionLost)
        return {};
    return "the connection was lost during the " + method + ", which the device may have carried out";
}

}

asio::awaitable<Reply> sendThroughPool(platform::http::Request request, std::string deviceId, std::size_t limit)
{
    try {
        co_return co_await LocalHTTPSSessionPool::shared().data(std::move(request), std::move(deviceId), limit);
    } catch (const LocalHTTPSTransportError& error) {
        const auto kind = error.errorCase() == LocalHTTPSTransportError::Case::storageUnavailable ? Error::Kind::storage
                                                                                                 : Error::Kind::trust;
        throw Error(0, error.what(), kind);
    } catch (const URLError& error) {
        // Other URL errors keep their type, because sendToDevice classifies them by code.
        if (!isCertificateError(error))
            throw;
        // Borrows the text of the pool's own trustFailed error, so a refused certificate reads the
        // same whichever layer reports it.
        throw Error(0, LocalHTTPSTransportError(LocalHTTPSTransportError::Case::trustFailed).what(), Error::Kind::trust);
    }
}

asio::awaitable<Reply> sendToDevice(platform::http::Request request, std::string host, std::string deviceId,
                                    std::size_t limit, std::string failureMessage)
{
    // Copied before the request is moved away, because the note in the handler below needs it.
    const std::string method = request.httpMethod;
    try {
        co_return co_await sendThroughPool(std::move(request), std::move(deviceId), limit);
    } catch (const Error&) {
        // Error derives from std::exception, so without this handler the last one would replace
        // trust and storage errors with protocolFailure.
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const URLError& error) {
        // Cancellation is settled before the connectivity test, so it cannot be reported as an
        // unreachable host.
        if (error.code() == URLError::Code::cancelled)
            throw CancellationError();
        if (isConnectivityError(error))
            throw Error(0, "Could not reach " + host, Error::Kind::connectivity, lostRequestNote(method, error));
        throw Error(0, failureMessage, Error::Kind::protocolFailure);
    } catch (const std::exception&) {
        throw Error(0, failureMessage, Error::Kind::protocolFailure);
    }
}

asio::awaitable<Reply> sendRequest(std::string host, std::string procedure, std::string method, std::string deviceId,
                                   std::optional<std::string> accessToken, std::optional<std::string> body,
                                   Duration timeout)
{
    auto url = deviceURL("https://", host, "/trpc/" + procedure);
    if (!url)
        throw Error(0, "Invalid host: " + host, Error::Kind::server);
    platform::http::Request request(std::move(*url));
    request.timeoutInterval = timeout;
    request.httpMethod = std::move(method);
    if (accessToken)
        request.setValue("Bearer " + *accessToken, "Authorization");
    if (body) {
        request.setValue("application/json", "Content-Type");
        request.httpBody = std::move(body);
    }
    // `host` is copied, not moved: the message argument reads it too, and the order in which
    // arguments are evaluated is not fixed.
    co_return co_await sendToDevice(std::move(request), host, std::move(deviceId), platform::http::defaultBodyLimit,
                                    "Could not reach " + host);
}

asio::awaitable<Reply> sendSecureRequest(std::string host, std::string procedure, std::string method, Duration timeout,
                                         std::optional<std::string> body, std::optional<std::string> deviceId,
                                         std::optional<Session> session)
{
    if (!session) {
        if (!deviceId)
            throw Error(0, "Missing Tovrin identity for secure request", Error::Kind::server);
        co_return co_await sendRequest(std::move(host), std::move(procedure), std::move(method), std::move(*deviceId),
                                       std::nullopt, std::move(body), timeout);
    }
    // Next to a session, `deviceId` is only a cross-check; the id that is sent comes from the
    // session the source returns.
    if (deviceId && *deviceId != session->deviceId)
        throw Error(0, "Tovrin identity does not match this session", Error::Kind::server);
    // This shared pointer keeps the source alive across the suspensions below, even if another one
    // is installed meanwhile.
    auto source = ValidSessionSource::installed();
    if (!source)
        throw Error(0, "Session renewal is not available", Error::Kind::server);

    Session valid = co_await source->validSession(host, *session, false, std::nullopt);
    // The arguments are copied because the retry after a 401 needs them again.
    Reply reply = co_await sendRequest(host, procedure, method, valid.deviceId, valid.accessToken, body, timeout);
    if (reply.second.statusCode != 401)
        co_return reply;
    // Starts from `valid` rather than `session`, as the first call may already have renewed it,
    // and names the token the device has just refused.
    Session renewed = co_await source->validSession(host, valid, true, valid.accessToken);
    co_return co_await sendRequest(std::move(host), std::move(procedure), std::move(method), renewed.deviceId,
                                   renewed.accessToken, std::move(body), timeout);
}

}
