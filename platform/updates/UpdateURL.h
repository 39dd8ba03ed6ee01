#pragma once

#include "platform/http/URL.h"

#include <optional>
#include <string_view>

namespace tovrin::platform::updates {

// The URL of a feed or an archive when the updater may fetch it: HTTPS, or plain HTTP only to a
// host the loopback test hook routes. Nothing for any other text.
std::optional<http::URL> updateURL(std::string_view text);

}
