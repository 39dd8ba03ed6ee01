#pragma once

// Internal to the photo-backup rules: Boost.URL stays out of the public headers.

#include <boost/url/url_view.hpp>

#include <optional>
#include <string_view>

namespace tovrin {

// `text` split as an RFC 3986 URI reference (absolute or relative), viewing `text`; nothing
// when it does not parse.
std::optional<boost::urls::url_view> parseURL(std::string_view text);

// Whether the URL names a host: an authority with a non-empty host.
bool hasHost(const boost::urls::url_view& url);

}
