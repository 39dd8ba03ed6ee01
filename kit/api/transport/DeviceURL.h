#pragma once

#include "platform/http/URL.h"

#include <optional>
#include <string_view>

namespace tovrin::Tovrind {

// `scheme` + `host` + `path` (such as "https://", "tovrin.local", "/trpc/user.get"), or nothing
// when the host, without one trailing ".", is not a dotted quad or a host name: anything else
// (user info, a path, a port, blanks, another address notation) would send the request
// somewhere other than the host named. The URL names the host without that dot.
std::optional<platform::http::URL> deviceURL(std::string_view scheme, std::string_view host, std::string_view path);

}
