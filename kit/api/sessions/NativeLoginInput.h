#pragma once

#include "core/JsonForward.h"
#include "kit/api/sessions/NativeClient.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin::Tovrind {

// The body of user.loginNative. Without a two-factor code the "totpToken" key is left out.
struct NativeLoginInput {
    std::string userId;
    std::string password;
    std::optional<std::string> totpToken;
    NativeClient client;

    json::Json toJson() const;
};

// What user.loginNative answers: a new login of the account.
struct NativeSessionResponse {
    std::string accountId;
    std::string accessToken;
    std::int64_t accessExpiresAt = 0;  // milliseconds since 1970
    std::string deviceToken;

    static NativeSessionResponse fromJson(const json::Json& object);
};

}
