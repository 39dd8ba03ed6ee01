#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// Host names and device models compare letters without regard to case, ASCII letters only:
// the same answer on every machine and locale.
std::string asciiLowercased(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right);

}
