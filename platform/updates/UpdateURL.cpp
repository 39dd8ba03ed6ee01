/*
 * Parses a URL and returns it only if it has a host and is https, or http with a loopback route
 * for its host and port.
 */
#include "platform/updates/UpdateURL.h"

#include "core/AsciiCase.h"
#include "platform/http/LoopbackRoutes.h"

namespace tovrin::platform::updates {

std::optional<http::URL> updateURL(std::string_view text)
{
    auto url = http::URL::parse(text);
    if (!url || !url->host())
        return std::nullopt;
    const std::string lowercased = asciiLowercased(text.substr(0, 8));
    if (lowercased.starts_with("https://"))
        return url;
    if (lowercased.starts_with("http://") && !http::loopbackRoute(*url->host(), url->port()).empty())
        return url;
    return std::nullopt;
}

}
