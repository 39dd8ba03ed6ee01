/*
 * Reduces each URL to a normalized scheme, host and port and compares the results. A URL that
 * yields no origin fails the comparison, even against itself.
 */
#include "kit/photobackup/SameOrigin.h"

#include "core/AsciiCase.h"
#include "kit/photobackup/ParsedURL.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;

    friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> originOf(std::string_view text)
{
    auto url = parseURL(text);
    if (!url || !url->has_scheme() || !hasHost(*url))
        return std::nullopt;
    Origin origin{asciiLowercased(url->scheme()), asciiLowercased(url->encoded_host()), std::nullopt};
    if (auto port = url->port(); !port.empty()) {
        std::uint16_t number = 0;
        // For "70000" the conversion reports out of range; the end check rejects trailing
        // characters that the conversion left unread.
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // A port beyond 65535 names no port at all.
        if (error != std::errc() || end != port.data() + port.size())
            return std::nullopt;
        origin.port = number;
    } else if (origin.scheme == "http") {
        origin.port = 80;
    } else if (origin.scheme == "https") {
        origin.port = 443;
    }
    return origin;
}

}

bool hasSameOrigin(std::string_view a, std::string_view b)
{
    auto first = originOf(a);
    auto second = originOf(b);
    return first && second && *first == *second;
}

}
