#pragma once

#include "platform/http/URL.h"

#include <optional>
#include <string_view>

namespace tovrin::Tovrind {

// A dotted quad or a host name that no URL parser reads as another address: anything else
// (user info, a path, a port, blanks, another address notation) would send a request, and its
// token, somewhere other than the host named.
bool isURLHost(std::string_view host);

// scheme + "://" + host + path, when the host is such a host and the text is a URL.
std::optional<platform::http::URL> hostURL(std::string_view scheme, std::string_view host, std::string_view path);

}
