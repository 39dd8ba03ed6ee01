/*
 * Reads mount points out of mountinfo text, splitting it into lines and then fields, and skips a
 * line whose separator is missing or too early.
 */
#include "platform/netfs/MountInfo.h"

#include <algorithm>
#include <ranges>

namespace tovrin::platform::netfs {

namespace {

bool isOctalDigit(char character)
{
    return character >= '0' && character <= '7';
}

std::string decoded(std::string_view field)
{
    std::string text;
    for (std::size_t index = 0; index < field.size(); ++index) {
        // The octal digits of "\040" give 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without
        // three octal digits after it is kept as it stands.
        if (field[index] == '\\' && index + 3 < field.size() && isOctalDigit(field[index + 1]) &&
            isOctalDigit(field[index + 2]) && isOctalDigit(field[index + 3])) {
            text.push_back(char((field[index + 1] - '0') * 64 + (field[index + 2] - '0') * 8 + (field[index + 3] - '0')));
            index += 3;
            continue;
        }
        text.push_back(field[index]);
    }
    return text;
}

}

std::vector<std::string> mountPointsIn(std::string_view mountinfo)
{
    // Fields: mount id, parent id, major:minor, root, mount point, options, … " - " type, source.
    constexpr std::size_t mountPointField = 4;
    std::vector<std::string> mountPoints;
    for (auto line : std::views::split(mountinfo, '\n')) {
        std::string_view text(line.begin(), line.end());
        std::vector<std::string_view> fields;
        for (auto field : std::views::split(text, ' '))
            if (!std::ranges::empty(field))
                fields.emplace_back(field.begin(), field.end());
        // The separator follows the options, so a line cut short has none after them.
        auto separator = std::ranges::find(fields, "-");
        // Mount point and options are fields 4 and 5, so the separator has to be at index 6 or
        // later.
        if (separator == fields.end() || separator - fields.begin() <= std::ptrdiff_t(mountPointField + 1))
            continue;
        // Decoded only after the split, since a decoded space would break the path into two
        // fields.
        mountPoints.push_back(decoded(fields[mountPointField]));
    }
    return mountPoints;
}

}
