#pragma once

#include <string>
#include <string_view>

namespace tovrin::Tovrind {

// The version numbers of the running system, as the device is told them at sign-in.
struct OperatingSystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // The running kernel's release ("6.1.0-18-amd64" gives 6.1.0).
    static OperatingSystemVersion running();
    // The leading dot-separated numbers of a release text; missing or unreadable ones are 0.
    static OperatingSystemVersion parse(std::string_view release);

    // "major.minor", with ".patch" only when the patch number is not 0.
    std::string text() const;
};

}
