/*
 * Converts both ends of a password sign-in: the request body with the client description nested
 * inside, and the reply, whose four keys must all be present.
 */
#include "kit/api/sessions/NativeLoginInput.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

json::Json NativeLoginInput::toJson() const
{
    json::Json object{{"userId", userId}, {"password", password}};
    json::putOptional(object, "totpToken", totpToken);
    object["client"] = client.toJson();
    return object;
}

NativeSessionResponse NativeSessionResponse::fromJson(const json::Json& object)
{
    // The reply names no device; the caller adds the device id when it builds a Session.
    return NativeSessionResponse{
        .accountId = json::required<std::string>(object, "accountId"),
        .accessToken = json::required<std::string>(object, "accessToken"),
        .accessExpiresAt = json::required<std::int64_t>(object, "accessExpiresAt"),
        .deviceToken = json::required<std::string>(object, "deviceToken"),
    };
}

}
