/*
 * Builds the renewal body from the long-lived device token and reads back the new access token
 * with its expiry; the reply carries no device token, so the old one stays in use.
 */
#include "kit/api/sessions/NativeRefreshInput.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

json::Json NativeRefreshInput::toJson() const
{
    return json::Json{{"deviceToken", deviceToken}, {"client", client.toJson()}};
}

NativeAccessResponse NativeAccessResponse::fromJson(const json::Json& object)
{
    return NativeAccessResponse{
        .accessToken = json::required<std::string>(object, "accessToken"),
        .accessExpiresAt = json::required<std::int64_t>(object, "accessExpiresAt"),
    };
}

}
