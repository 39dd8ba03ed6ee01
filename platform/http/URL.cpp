/*
 * Lets libcurl's URL parser accept or reject a text, then copies out the host and port. withHost()
 * swaps the host inside a parsed handle and sends the resulting text back through parse(), so both
 * routes to a URL pass the same checks. Each call frees its own handle on every return path.
 */
#include "platform/http/URL.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace tovrin::platform::http {

namespace {

using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    // Copied first, because the buffer belongs to curl and must go back through curl_free().
    std::string text(value);
    curl_free(value);
    return text;
}

}

std::optional<URL> URL::withHost(std::string_view host) const
{
    Handle handle(curl_url(), curl_url_cleanup);
    const std::string replacement(host);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text_.c_str(), 0) != CURLUE_OK ||
        replacement.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_HOST, replacement.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto text = part(handle.get(), CURLUPART_URL);
    return text ? parse(*text) : std::nullopt;
}

std::optional<URL> URL::parse(std::string_view text)
{
    Handle handle(curl_url(), curl_url_cleanup);
    if (!handle)
        return std::nullopt;
    std::string input(text);
    // c_str() would stop at an embedded null, so curl would judge a shorter text than the one
    // kept.
    if (input.find('\0') != std::string::npos || curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    URL url;
    url.text_ = std::move(input);
    if (auto host = part(handle.get(), CURLUPART_HOST); host && !host->empty()) {
        // "[::1]" has five characters; substr(1, 3) leaves "::1".
        if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
            host = host->substr(1, host->size() - 2);
        url.host_ = std::move(host);
    }
    if (auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        std::from_chars(port->data(), port->data() + port->size(), url.port_);
    return url;
}

}
