#pragma once

#include "core/JsonForward.h"
#include "kit/api/sessions/NativeClient.h"

#include <cstdint>
#include <string>

namespace tovrin::Tovrind {

// The body of user.refreshNativeAccess.
struct NativeRefreshInput {
    std::string deviceToken;
    NativeClient client;

    json::Json toJson() const;
};

// What user.refreshNativeAccess answers: a new access token of the same login.
struct NativeAccessResponse {
    std::string accessToken;
    std::int64_t accessExpiresAt = 0;  // milliseconds since 1970

    static NativeAccessResponse fromJson(const json::Json& object);
};

}
