#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// Unicode's lower case in the root locale, so the answer is the same on every machine whatever
// locales it has installed. Text that is not UTF-8 is lowered in its ASCII letters only.
std::string unicodeLowercased(std::string_view text);

}
