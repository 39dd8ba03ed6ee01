#pragma once

#include "kit/api/sessions/Session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The answers of the Keychain store. A missing item and a Keychain that cannot be read right
// now are different answers, so that a caller never takes a locked Keychain for a sign-out.
namespace tovrin::Keychain {

using Status = std::int32_t;  // a Keychain status number

template <typename Value>
struct Found {
    Value value;
    bool operator==(const Found&) const = default;
};
struct Unavailable {
    Status status;
    bool operator==(const Unavailable&) const = default;
};
struct Missing {
    bool operator==(const Missing&) const = default;
};
struct Invalid {
    bool operator==(const Invalid&) const = default;
};
// A session read the Keychain could not answer, with the last session known for the device
// in this process.
struct SessionUnavailable {
    Status status;
    std::optional<Tovrind::Session> cachedSession;
    bool operator==(const SessionUnavailable&) const = default;
};

struct SessionReadResult : std::variant<Found<Tovrind::Session>, SessionUnavailable, Missing, Invalid> {
    using variant::variant;
    // The found session, or the cached one of an unavailable read.
    std::optional<Tovrind::Session> session() const;
};

using LocalHTTPSCAReadResult = std::variant<Found<std::vector<std::uint8_t>>, Unavailable, Missing>;

struct Added {
    bool operator==(const Added&) const = default;
};
struct Same {
    bool operator==(const Same&) const = default;
};
struct Different {
    bool operator==(const Different&) const = default;
};
struct Failure {
    Status status;
    bool operator==(const Failure&) const = default;
};
using LocalHTTPSCAAddResult = std::variant<Added, Same, Different, Failure>;

struct Stored {
    bool operator==(const Stored&) const = default;
};
struct Unchanged {
    bool operator==(const Unchanged&) const = default;
};
using LocalHTTPSCAReplaceResult = std::variant<Stored, Unchanged, Failure>;

using PhotoBackupGrantReadResult = std::variant<Found<std::string>, Unavailable, Missing>;

struct PhotoBackupSourceIdReadResult : std::variant<Found<std::string>, Unavailable, Missing> {
    using variant::variant;
    // The found id.
    std::optional<std::string> id() const;
};

}
