#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// Reads bytes from outside as UTF-8 text: valid sequences are kept, and each maximal invalid
// subpart becomes one U+FFFD replacement character, so the result is always valid UTF-8.
std::string lossyUTF8(std::string_view bytes);

}
