#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::loginitems {

// The value of an Exec key that starts `arguments` as given: each argument quoted where the
// desktop-entry format reserves one of its characters, "%" kept literal, and the whole value
// escaped as a desktop-entry string.
std::string execValue(const std::vector<std::string>& arguments);

// The "Desktop Entry" group of a desktop file, read by GLib's key-file parser as the desktop
// reads it.
class DesktopEntry {
public:
    // Nothing when the text is no key file or has no "Desktop Entry" group.
    static std::optional<DesktopEntry> read(std::string_view text);

    // The key's value as written, its escapes kept; nothing without the key.
    std::optional<std::string> value(std::string_view key) const;
    // The arguments its Exec starts: the string escapes undone, the quoting read as the shell
    // reads it, then "%%" taken as "%". Empty without an Exec that parses.
    const std::vector<std::string>& execArguments() const { return execArguments_; }

private:
    std::map<std::string, std::string, std::less<>> values_;
    std::vector<std::string> execArguments_;
};

}
