#pragma once

#include "core/Clock.h"
#include "platform/http/URL.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::platform::http {

// One HTTP request. Sessions keep no cache, so every request reloads from the server.
struct Request {
    explicit Request(URL target) : url(std::move(target)) {}

    // Sets a header field, replacing an earlier value of the same name (compared ignoring case).
    void setValue(std::string value, std::string_view field);
    std::optional<std::string> value(std::string_view field) const;

    URL url;
    std::string httpMethod = "GET";
    std::vector<std::pair<std::string, std::string>> headerFields;
    std::optional<std::string> httpBody;
    // Bounds the whole exchange; nothing leaves it to the session's request timeout.
    std::optional<Duration> timeoutInterval;
    // Ends the exchange once nothing has arrived for this long. The session's request timeout
    // then no longer bounds it: only `timeoutInterval` and the resource timeout do.
    std::optional<Duration> idleTimeoutInterval;
};

}
