#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// A text from a device or an account as every view draws it and reads it out: on one line, as
// valid UTF-8, with no invisible character. Format characters (direction marks and overrides,
// isolates, zero-width spaces and joiners, the byte-order mark, soft hyphens …) are dropped; each
// run of control characters and line or paragraph separators, with the spaces beside it, becomes
// one space, and none is left at either end, so that the words on either side of a break neither
// run together nor leave the line.
std::string foldedName(std::string_view name);

// foldedName(), ready to be set inside one of the app's own sentences: set between U+2068 and
// U+2069, so that nothing in it can reorder the words around it.
std::string isolatedName(std::string_view name);

}
