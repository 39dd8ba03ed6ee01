#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tovrin {

// A random (version 4) universally unique identifier.
class UUID {
public:
    // A new identifier from the kernel's random source.
    UUID();

    // The standard text form: 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
    std::string uuidString() const;

    friend bool operator==(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_;
};

}
