/*
 * Defines the exception that typed-address discovery throws, carrying nothing but its kind. The
 * message, equality and hash are all derived from that kind, so errors of the same kind are
 * interchangeable.
 */
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace tovrin::Tovrind {

// Why typed-address discovery found nothing; what() is the text shown to the user.
class ManualDiscoveryError : public std::exception {
public:
    enum class Kind { invalidAddress, noDeviceFound };

    explicit ManualDiscoveryError(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    const std::string& errorDescription() const;
    const char* what() const noexcept override { return errorDescription().c_str(); }

    bool operator==(const ManualDiscoveryError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

}

// Hashes the same single value that operator== compares, so equal errors land in the same bucket
// of an unordered container.
template <>
struct std::hash<tovrin::Tovrind::ManualDiscoveryError> {
    std::size_t operator()(const tovrin::Tovrind::ManualDiscoveryError& error) const noexcept
    {
        return std::hash<tovrin::Tovrind::ManualDiscoveryError::Kind>{}(error.kind());
    }
};
