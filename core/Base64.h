#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovrin {

// Standard base64 (RFC 4648 alphabet, padded to a multiple of four): nothing for any other
// character, a wrong length or misplaced padding.
std::optional<std::vector<std::uint8_t>> decodeStrictBase64(std::string_view text);

}
