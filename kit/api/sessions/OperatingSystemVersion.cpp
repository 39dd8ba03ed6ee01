/*
 * Reads the kernel's release text and reduces it to at most three numbers, which are then printed
 * for the device.
 */
#include "kit/api/sessions/OperatingSystemVersion.h"

#include <sys/utsname.h>

#include <charconv>

namespace tovrin::Tovrind {

OperatingSystemVersion OperatingSystemVersion::running()
{
    utsname names{};
    // A failed call gives 0.0.0, which text() prints as "0.0".
    if (::uname(&names) != 0)
        return {};
    return parse(names.release);
}

OperatingSystemVersion OperatingSystemVersion::parse(std::string_view release)
{
    int numbers[3] = {0, 0, 0};
    const char* position = release.data();
    const char* end = release.data() + release.size();
    // "6.1.0-18-amd64" gives 6, 1 and 0; "6.1-rc2" stops at the '-' and leaves the patch number 0.
    for (int& number : numbers) {
        auto [next, error] = std::from_chars(position, end, number);
        if (error != std::errc() || number < 0) {
            // from_chars accepts a minus sign, so a negative number is reset here and ends the
            // reading.
            number = 0;
            break;
        }
        if (next == end || *next != '.')
            break;
        position = next + 1;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

std::string OperatingSystemVersion::text() const
{
    std::string version = std::to_string(major) + "." + std::to_string(minor);
    if (patch != 0)
        version += "." + std::to_string(patch);
    return version;
}

}
