#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin::platform::updates {

// A build number as feeds and bundles write it: an optional "+" or "-", then one or more ASCII
// digits and nothing else, within the signed 64-bit range. Nothing for any other text.
std::optional<std::int64_t> parseBuildNumber(std::string_view text);

}
