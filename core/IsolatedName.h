#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// A name from a device or an account on one line, as valid UTF-8: each run of control characters
// and line or paragraph separators, with the spaces beside it, becomes one space, and none is
// left at either end, so that the words on either side of a break neither run together nor
// leave the line.
std::string foldedName(std::string_view name);

// foldedName(), ready to be set inside one of the app's own sentences: set between U+2068 and
// U+2069, so that no direction mark in it can reorder the words around it.
std::string isolatedName(std::string_view name);

}
