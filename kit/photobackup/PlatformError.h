#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

// A failure as a transfer reports it: its error domain and code, as the URL-loading layer
// numbers them (NSURLErrorDomain, -1001 for a timeout …).
struct PlatformError {
    std::string domain;
    std::int64_t code;
    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

inline constexpr const char* urlErrorDomain = "NSURLErrorDomain";

}
