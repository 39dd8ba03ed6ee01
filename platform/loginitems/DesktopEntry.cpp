/*
 * Converts between argument lists and the Exec value of a desktop file, and reads such files
 * through GLib. Writing has two layers whose order matters: quotedArgument treats each argument,
 * then escapedString treats the joined command. Reading undoes them in reverse: GLib removes the
 * string escapes, g_shell_parse_argv the quoting, and withoutFieldEscapes the doubled "%".
 * DesktopEntry::read copies what it needs, so no GLib object outlives the call.
 */
#include "platform/loginitems/DesktopEntry.h"

#include <glib.h>

#include <memory>

namespace tovrin::platform::loginitems {

namespace {

// The characters that make the format read an argument other than as written.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// The argument a b$1 becomes "a b\$1" here, and escapedString then doubles the backslash. An empty
// argument becomes a pair of quotes, or it would vanish from the command. A "%" alone needs no
// quotes: 50% becomes 50%%.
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

struct KeyFileUnref {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};

// Frees the strings as well as the null-terminated array that holds them.
struct StrvFree {
    void operator()(char** strings) const { g_strfreev(strings); }
};

using KeyFilePointer = std::unique_ptr<GKeyFile, KeyFileUnref>;
using StrvPointer = std::unique_ptr<char*, StrvFree>;

constexpr const char* mainGroup = "Desktop Entry";

// Field codes are expanded in each argument after the shell quoting is read; only "%%" is written.
std::string withoutFieldEscapes(std::string_view argument)
{
    // Skipping the first sign of a pair lets the second be copied: "50%%" gives "50%". A single
    // "%", as in "%u", stays.
    std::string literal;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%')
            ++i;
        literal += argument[i];
    }
    return literal;
}

std::vector<std::string> execArgumentsOf(GKeyFile* file)
{
    // get_string undoes the string escapes, which must happen before the shell quoting is read.
    std::unique_ptr<char, decltype(&g_free)> exec(g_key_file_get_string(file, mainGroup, "Exec", nullptr), g_free);
    if (!exec)
        return {};
    char** parsed = nullptr;
    // Fails on unbalanced quotes and on an empty command, both of which give an empty list.
    if (!g_shell_parse_argv(exec.get(), nullptr, &parsed, nullptr))
        return {};
    const StrvPointer argv(parsed);
    std::vector<std::string> arguments;
    for (char** argument = argv.get(); *argument; ++argument)
        arguments.push_back(withoutFieldEscapes(*argument));
    return arguments;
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

std::optional<DesktopEntry> DesktopEntry::read(std::string_view text)
{
    const KeyFilePointer file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    const StrvPointer keys(g_key_file_get_keys(file.get(), mainGroup, nullptr, nullptr));
    if (!keys)
        return std::nullopt;
    DesktopEntry entry;
    for (char** key = keys.get(); *key; ++key) {
        // get_value keeps the escapes, so the stored Exec can be compared directly with what
        // execValue() returns.
        std::unique_ptr<char, decltype(&g_free)> value(g_key_file_get_value(file.get(), mainGroup, *key, nullptr), g_free);
        if (value)
            entry.values_.emplace(*key, value.get());
    }
    entry.execArguments_ = execArgumentsOf(file.get());
    return entry;
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const
{
    const auto found = values_.find(key);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

}
