/*
 * Fetches an image through the connection pool and narrows failures to Error or CancellationError,
 * and separately reduces a response's content type to its bare lower-case name.
 */
#include "kit/api/ImageRequest.h"

#include "kit/api/Error.h"
#include "kit/api/URLErrorClassification.h"
#include "kit/core/AsciiCase.h"
#include "kit/core/CancellationError.h"
#include "platform/http/URLError.h"

namespace tovrin::Tovrind {

asio::awaitable<Reply> sendImageRequest(platform::http::Request request, std::string host, std::string deviceId,
                                        std::size_t limit, std::string failureMessage)
{
    using platform::http::URLError;
    try {
        co_return co_await sendThroughPool(std::move(request), std::move(deviceId), limit);
    } catch (const Error&) {
        // Handlers are tried in order, so the specific types precede std::exception, which would
        // catch those derived from it and replace their message.
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const URLError& error) {
        if (error.code() == URLError::Code::cancelled)
            throw CancellationError();
        if (isConnectivityError(error))
            throw Error(0, "Could not reach " + host, Error::Kind::connectivity);
        throw Error(0, failureMessage, Error::Kind::protocolFailure);
    } catch (const std::exception&) {
        throw Error(0, failureMessage, Error::Kind::protocolFailure);
    }
}

std::string mimeType(const platform::http::Response& response)
{
    const std::string header = response.value("Content-Type").value_or("");
    std::string_view type = header;
    // Without a semicolon find() gives npos and the whole header stays. "Image/PNG ; q=1" is cut
    // to "Image/PNG ", trimmed, and returned as "image/png".
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
        type.remove_prefix(1);
    return asciiLowercased(type);
}

}
