/*
 * Turns the text of a build number into its value, leaving digits and range to from_chars once the
 * sign is settled.
 */
#include "platform/updates/BuildNumber.h"

#include <charconv>

namespace tovrin::platform::updates {

std::optional<std::int64_t> parseBuildNumber(std::string_view text)
{
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-'))
        digits.remove_prefix(1);
    // Refuses "+-5", which would otherwise reach from_chars as "-5" once the plus is dropped, and
    // be accepted.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    // from_chars reads a "-" itself but refuses a "+".
    const std::string_view number = text.starts_with('+') ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

}
