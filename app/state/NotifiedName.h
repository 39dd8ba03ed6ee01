#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin {

// The most characters (as the user counts them) of a name that a notification's text holds:
// a popup shows a few lines, and the sentence around the name must still be read.
inline constexpr std::size_t longestNotifiedName = 64;

// A name set into a notification: isolatedName() of the name on one line, cut with "…" after at
// most longestNotifiedName characters in all, never within a character.
std::string notifiedName(std::string_view name);

}
