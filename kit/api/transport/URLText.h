#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// URL text checked by the RFC 3986 parser, for the addresses the records derive.
namespace tovrin::Tovrind {

// `text` unchanged when it parses as a URI reference (absolute, or relative and then not
// resolved); nothing for empty text or text that does not parse.
std::optional<std::string> parsedURLText(std::string_view text);

// scheme://host:port followed by `path` (percent-encoded where needed; none when empty), or
// nothing when the parts cannot form that URL: a malformed scheme, a port outside 0-65535, or
// a host that is empty or not a name or address as it stands.
std::optional<std::string> urlFromComponents(std::string_view scheme, std::string_view host, std::int64_t port,
                                             std::string_view path);

}
