#pragma once

#include "platform/http/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::platform::http {

// The head of an HTTP reply.
struct Response {
    std::optional<std::string> value(std::string_view field) const;

    URL url;
    int statusCode = 0;
    std::vector<std::pair<std::string, std::string>> headerFields;
    // The announced Content-Length; -1 when the reply announces none.
    std::int64_t expectedContentLength = -1;
};

}
