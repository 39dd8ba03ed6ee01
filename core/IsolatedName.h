#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// A name from a device or an account, ready to be set inside one of the app's own sentences: its
// control characters and line or paragraph separators dropped, and the rest set between U+2068
// and U+2069, so that no direction mark in it can reorder the words around it. Always valid UTF-8.
std::string isolatedName(std::string_view name);

}
