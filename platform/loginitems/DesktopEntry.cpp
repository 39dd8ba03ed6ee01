#include "platform/loginitems/DesktopEntry.h"

#include <utility>

namespace tovrin::platform::loginitems {

namespace {

// The characters that make the format read an argument other than as written.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quotedArgument(const std::string& argument)
{
    std::string field;
    bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    if (quote)
        field += '"';
    for (char character : argument) {
        if (character == '%')
            field += "%%";
        else if (quote && (character == '"' || character == '`' || character == '$' || character == '\\'))
            field += {'\\', character};
        else
            field += character;
    }
    if (quote)
        field += '"';
    return field;
}

// The string escapes every desktop-entry value goes through, after the Exec quoting.
std::string escapedString(std::string_view text)
{
    std::string escaped;
    for (char character : text) {
        switch (character) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

std::string unescapedString(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        switch (const char next = text[++i]) {
        case 'n': plain += '\n'; break;
        case 't': plain += '\t'; break;
        case 'r': plain += '\r'; break;
        case 's': plain += ' '; break;
        default: plain += next;
        }
    }
    return plain;
}

std::string_view trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}

std::string execValue(const std::vector<std::string>& arguments)
{
    std::string command;
    for (const auto& argument : arguments) {
        if (!command.empty())
            command += ' ';
        command += quotedArgument(argument);
    }
    return escapedString(command);
}

std::vector<std::string> execArguments(std::string_view value)
{
    const std::string command = unescapedString(value);
    std::vector<std::string> arguments;
    bool between = true;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char character = command[i];
        if (character == ' ' && !quoted) {
            between = true;
            continue;
        }
        if (std::exchange(between, false))
            arguments.emplace_back();
        if (character == '"')
            quoted = !quoted;
        else if (quoted && character == '\\' && i + 1 < command.size())
            arguments.back() += command[++i];
        else if (character == '%' && i + 1 < command.size() && command[i + 1] == '%')
            arguments.back() += command[++i];
        else
            arguments.back() += character;
    }
    return arguments;
}

std::map<std::string, std::string, std::less<>> desktopEntryKeys(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> keys;
    bool inMainGroup = false;
    bool mainGroupSeen = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inMainGroup = !mainGroupSeen && line == "[Desktop Entry]";
            mainGroupSeen = mainGroupSeen || inMainGroup;
            continue;
        }
        auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        keys.emplace(std::string(trimmed(line.substr(0, equals))), std::string(trimmed(line.substr(equals + 1))));
    }
    return keys;
}

}
