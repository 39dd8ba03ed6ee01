#pragma once

#include "core/Asio.h"
#include "platform/http/Request.h"
#include "platform/http/Response.h"

#include <cstddef>
#include <string>
#include <utility>

namespace tovrin::platform::http {
class Session;
}

namespace tovrin {

// The reply body, refused with the URL error dataLengthExceedsMaximum as soon as it is, or is
// announced to be, longer than `limit`; the transfer is cancelled then. Status and headers are
// not judged. Throws the transfer's own errors unchanged.
asio::awaitable<std::pair<std::string, platform::http::Response>>
boundedData(platform::http::Request request, platform::http::Session& session, std::size_t limit);

}
