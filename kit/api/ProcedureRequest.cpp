/*
 * Sends a procedure call to a device over HTTPS and reports failures as Error or
 * CancellationError. sendSecureRequest settles which login goes along, sendRequest checks the host
 * and builds the request, and sendThroughPool hands it to the shared session pool. An HTTP error
 * status comes back as an ordinary reply; only a 401 on a call with a session leads to a second
 * attempt.
 */
#include "kit/api/ProcedureRequest.h"

#include "kit/api/Error.h"
#include "kit/api/LocalHTTPSSessionPool.h"
#include "kit/api/LocalHTTPSTransportError.h"
#include "kit/api/URLErrorClassification.h"
#include "kit/api/ValidSessionSource.h"
#include "kit/core/CancellationError.h"
#include "platform/http/URLError.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tovrin::Tovrind {

namespace {

using platform::http::URLError;

bool isDottedQuad(std::string_view host)
{
    int parts = 0;
    while (true) {
        auto dot = host.find('.');
        // Without a further dot, substr takes the whole rest, so the last part is checked before
        // the loop ends.
        std::string_view part = host.substr(0, dot);
        unsigned value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first non-digit, so the end check refuses "1a". A lone "0"
        // passes but "020" does not, because some parsers read a leading zero as octal.
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || value > 255 ||
            (part.size() > 1 && part.front() == '0') || part.front() == '+')
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool isHostName(std::string_view host)
{
    // 253 characters for the name and 63 for a label are the DNS limits. A trailing dot leaves an
    // empty last label, so "nas." is refused.
    if (host.empty() || host.size() > 253)
        return false;
    while (true) {
        auto dot = host.find('.');
        std::string_view label = host.substr(0, dot);
        auto alphanumeric = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        };
        if (label.empty() || label.size() > 63 || !alphanumeric(label.front()) || !alphanumeric(label.back()))
            return false;
        for (char c : label)
            if (!alphanumeric(c) && c != '-')
                return false;
        if (dot == std::string_view::npos)
            return true;
        host.remove_prefix(dot + 1);
    }
}

// A last label of digits (or 0x and hex digits) makes URL parsers read the whole host as an
// IPv4 address in some other notation: 192.168.1.020 would go to 192.168.1.16.
bool looksNumeric(std::string_view host)
{
    // With no dot, rfind gives npos and adding 1 wraps to 0, so the whole host is taken as the
    // last label.
    std::string_view last = host.substr(host.rfind('.') + 1);
    // A bare "0x" counts as numeric too, since all_of is true for an empty range.
    if (last.starts_with("0x") || last.starts_with("0X"))
        return std::ranges::all_of(last.substr(2), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return !last.empty() && std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; });
}

// Only a dotted quad or a host name goes into a URL: anything else (user info, a path, a port,
// blanks, another address notation) would send the request, and the token, somewhere other
// than the host named.
bool isURLHost(std::string_view host)
{
    return isDottedQuad(host) || (isHostName(host) && !looksNumeric(host));
}

}

asio::awaitable<Reply> sendThroughPool(platform::http::Request request, std::string deviceId)
{
    try {
        co_return co_await LocalHTTPSSessionPool::shared().data(std::move(request), std::move(deviceId));
    } catch (const LocalHTTPSTransportError& error) {
        // Storage that cannot be read now is kept apart from a trust failure, so a caller can tell
        // a passing condition from a device that is not trusted.
        const auto kind = error.errorCase() == LocalHTTPSTransportError::Case::storageUnavailable ? Error::Kind::storage
                                                                                                 : Error::Kind::trust;
        throw Error(0, error.what(), kind);
    } catch (const URLError& error) {
        // Other URL errors go on unchanged to sendRequest, which knows the host for the message
        // and sorts them by connectivity.
        if (!isCertificateError(error))
            throw;
        throw Error(0, LocalHTTPSTransportError(LocalHTTPSTransportError::Case::trustFailed).what(), Error::Kind::trust);
    }
}

asio::awaitable<Reply> sendRequest(std::string host, std::string procedure, std::string method, std::string deviceId,
                                   std::optional<std::string> accessToken, std::optional<std::string> body,
                                   Duration timeout)
{
    // The host is checked before the text is joined, so a refused one never reaches the URL parser
    // and ends in the same error as a failed parse.
    auto url = isURLHost(host) ? platform::http::URL::parse("https://" + host + "/trpc/" + procedure) : std::nullopt;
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
    try {
        co_return co_await sendThroughPool(std::move(request), std::move(deviceId));
    } catch (const Error&) {
        // Rethrown ahead of the broader handlers so that the kind chosen in sendThroughPool
        // survives.
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const URLError& error) {
        // A cancellation reported by the HTTP layer takes the same form as one from the coroutine,
        // so callers need to handle only CancellationError.
        if (error.code() == URLError::Code::cancelled)
            throw CancellationError();
        throw Error(0, "Could not reach " + host,
                    isConnectivityError(error) ? Error::Kind::connectivity : Error::Kind::protocolFailure);
    } catch (const std::exception&) {
        throw Error(0, "Could not reach " + host, Error::Kind::protocolFailure);
    }
}

asio::awaitable<Reply> sendSecureRequest(std::string host, std::string procedure, std::string method, Duration timeout,
                                         std::optional<std::string> body, std::optional<std::string> deviceId,
                                         std::optional<Session> session)
{
    // Without a session the call carries no access token, and the device id must come from the
    // caller.
    if (!session) {
        if (!deviceId)
            throw Error(0, "Missing Tovrin identity for secure request", Error::Kind::server);
        co_return co_await sendRequest(std::move(host), std::move(procedure), std::move(method), std::move(*deviceId),
                                       std::nullopt, std::move(body), timeout);
    }
    // Checked before anything is sent, so one device's token cannot go out under another device's
    // identity.
    if (deviceId && *deviceId != session->deviceId)
        throw Error(0, "Tovrin identity does not match this session", Error::Kind::server);
    auto source = ValidSessionSource::installed();
    if (!source)
        throw Error(0, "Session renewal is not available", Error::Kind::server);

    Session valid = co_await source->validSession(host, *session, false, std::nullopt);
    // Host, procedure, method and body are copied here because the second attempt may still need
    // them.
    Reply reply = co_await sendRequest(host, procedure, method, valid.deviceId, valid.accessToken, body, timeout);
    if (reply.second.statusCode != 401)
        co_return reply;
    // Naming the rejected token lets the source return a session that another call has renewed
    // meanwhile, instead of renewing again. The reply to the second attempt is returned whatever
    // its status, so a repeated 401 cannot loop.
    Session renewed = co_await source->validSession(host, valid, true, valid.accessToken);
    co_return co_await sendRequest(std::move(host), std::move(procedure), std::move(method), renewed.deviceId,
                                   renewed.accessToken, std::move(body), timeout);
}

}
