/*
 * Compares, converts and prints a login. The JSON form written by toJson() is the one fromJson()
 * reads, so the key names in both must change together.
 */
#include "kit/api/sessions/Session.h"

#include <ostream>

namespace tovrin::Tovrind {

// The access token and its expiry are left out because a renewal replaces both; a new sign-in with
// another device token counts as a different login.
bool Session::belongsToSameLogin(const Session& other) const
{
    return deviceId == other.deviceId && accountId == other.accountId && deviceToken == other.deviceToken;
}

Session Session::fromJson(const json::Json& object)
{
    return Session{
        .deviceId = json::required<std::string>(object, "deviceId"),
        .accountId = json::required<std::string>(object, "accountId"),
        .accessToken = json::required<std::string>(object, "accessToken"),
        .accessExpiresAt = json::required<std::int64_t>(object, "accessExpiresAt"),
        .deviceToken = json::required<std::string>(object, "deviceToken"),
    };
}

json::Json Session::toJson() const
{
    return json::Json{
        {"deviceId", deviceId},
        {"accountId", accountId},
        {"accessToken", accessToken},
        {"accessExpiresAt", accessExpiresAt},
        {"deviceToken", deviceToken},
    };
}

// Equality still compares the tokens, so two sessions that differ only there are unequal yet print
// the same text.
std::ostream& operator<<(std::ostream& stream, const Session& session)
{
    return stream << "Session(deviceId: " << session.deviceId << ", accountId: " << session.accountId
                  << ", accessExpiresAt: " << session.accessExpiresAt << ", tokens: <private>)";
}

}
