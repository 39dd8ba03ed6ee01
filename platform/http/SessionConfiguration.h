#pragma once

#include "core/Clock.h"

#include <chrono>
#include <optional>

namespace tovrin::platform::http {

// How a session runs its transfers. Every session is ephemeral: it keeps no cache, sends and
// stores no cookies and stores no credentials, so only the time limits are left to choose.
struct SessionConfiguration {
    // Bounds each exchange as a whole unless the request gives its own limit.
    Duration timeoutIntervalForRequest = std::chrono::seconds(60);
    // Bounds each exchange whatever the request says; nothing means no such bound.
    std::optional<Duration> timeoutIntervalForResource = std::nullopt;
};

}
