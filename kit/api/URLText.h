#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// URL text checked by an RFC 3986 parser (libcurl's URL API), for addresses the records derive.
namespace tovrin::Tovrind {

// `text` unchanged when it parses as an absolute URL with a host or as a reference relative to
// one; nothing otherwise. Relative text is not resolved.
std::optional<std::string> parsedURLText(std::string_view text);

// scheme://host:port followed by `path` (percent-encoded where needed; none when empty), or
// nothing when the parts cannot form a URL: a malformed scheme, a host that is not a valid
// name or address, or a port outside 1-65535.
std::optional<std::string> urlFromComponents(std::string_view scheme, std::string_view host, std::int64_t port,
                                             std::string_view path);

}
