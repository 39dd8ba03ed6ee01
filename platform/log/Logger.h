#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace tovrin::platform::log {

enum class Level { debug, info, notice, error, fault };

// One value of a log record. Only text and numbers can be logged: a type that holds a secret
// has no conversion to this, so it cannot reach a log by accident.
class Argument {
public:
    Argument(std::string_view text) : value_(std::string(text)) {}
    Argument(const std::string& text) : value_(text) {}
    Argument(const char* text) : value_(std::string(text ? text : "(null)")) {}
    Argument(bool value) : value_(std::int64_t(value)) {}
    template <std::integral Integer>
    Argument(Integer value) : value_(std::int64_t(value)) {}
    Argument(double value) : value_(value) {}

    const std::variant<std::string, std::int64_t, double>& value() const { return value_; }

private:
    std::variant<std::string, std::int64_t, double> value_;
};

struct Record {
    Level level;
    std::string subsystem;
    std::string category;
    std::string message;  // already redacted
};

// A logger of the system log with per-argument privacy, as in
// "Mount failed: share=%{private,mask.hash}s code=%{public}ld". Text arguments are private
// unless marked public: a private one shows as <private>, a mask.hash one as a salted hash that
// stays the same within one process. Numbers are public unless marked private.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    template <typename... Arguments>
    void debug(std::string_view format, const Arguments&... arguments) const
    {
        write(Level::debug, format, {Argument(arguments)...});
    }
    template <typename... Arguments>
    void info(std::string_view format, const Arguments&... arguments) const
    {
        write(Level::info, format, {Argument(arguments)...});
    }
    // The default level of the system log.
    template <typename... Arguments>
    void notice(std::string_view format, const Arguments&... arguments) const
    {
        write(Level::notice, format, {Argument(arguments)...});
    }
    template <typename... Arguments>
    void error(std::string_view format, const Arguments&... arguments) const
    {
        write(Level::error, format, {Argument(arguments)...});
    }
    template <typename... Arguments>
    void fault(std::string_view format, const Arguments&... arguments) const
    {
        write(Level::fault, format, {Argument(arguments)...});
    }

    void write(Level level, std::string_view format, std::initializer_list<Argument> arguments) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

// Renders a format string with its arguments, applying each argument's privacy.
std::string render(std::string_view format, std::initializer_list<Argument> arguments);

// Sends every record to `sink` instead of the journal or stderr; an empty sink restores them.
void redirect(std::function<void(const Record&)> sink);

}
