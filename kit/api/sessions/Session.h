#pragma once

#include "core/Json.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tovrin::Tovrind {

// A login on one device: a short-lived access token with its expiry and the long-lived device
// token from which a new access token is obtained.
struct Session {
    std::string deviceId;
    std::string accountId;
    std::string accessToken;
    std::int64_t accessExpiresAt = 0;  // milliseconds since 1970
    std::string deviceToken;

    bool operator==(const Session&) const = default;

    // Same device, account and device token: a renewed access token is still the same login.
    bool belongsToSameLogin(const Session& other) const;

    // All five keys are required.
    static Session fromJson(const json::Json& object);
    json::Json toJson() const;
};

// Shows the device, the account and the expiry; the tokens never leave through a stream, so a
// test failure or a log line cannot reveal them.
std::ostream& operator<<(std::ostream& stream, const Session& session);

}
