#include "kit/api/transport/URLText.h"

#include "kit/photobackup/ParsedURL.h"

#include <boost/url/url.hpp>

namespace tovrin::Tovrind {

std::optional<std::string> parsedURLText(std::string_view text)
{
    if (text.empty() || !parseURL(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> urlFromComponents(std::string_view scheme, std::string_view host, std::int64_t port,
                                             std::string_view path)
{
    if (host.empty() || port < 0 || port > 65535)
        return std::nullopt;
    try {
        boost::urls::url url;
        url.set_scheme(scheme);
        url.set_host(host);
        // The host would otherwise be percent-encoded into a name nobody asked for: a host such
        // as "evil.example/x?" or "user@tovrin.local" gives no address at all.
        if (url.encoded_host() != host)
            return std::nullopt;
        url.set_port_number(std::uint16_t(port));
        if (!path.empty())
            url.set_path(path);
        return std::string(url.buffer());
    } catch (const std::exception&) {
        // A malformed scheme.
        return std::nullopt;
    }
}

}
