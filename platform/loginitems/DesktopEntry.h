#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::loginitems {

// The value of an Exec key that starts `arguments` as given: each argument quoted where the
// desktop-entry format reserves one of its characters, "%" kept literal, and the whole value
// escaped as a desktop-entry string.
std::string execValue(const std::vector<std::string>& arguments);

// The arguments that an Exec value starts, read as a desktop environment reads them: the string
// escapes undone, then the quoting, then "%%".
std::vector<std::string> execArguments(std::string_view value);

// The keys of the "Desktop Entry" group of a desktop file, with their raw values (no locale
// lookup, no unescaping); later repetitions of a key are ignored.
std::map<std::string, std::string, std::less<>> desktopEntryKeys(std::string_view text);

}
