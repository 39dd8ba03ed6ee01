#pragma once

#include "core/JsonForward.h"
#include "kit/api/records/Wallpaper.h"

#include <string>

namespace tovrin::Tovrind {

// The signed-in account, as user.get answers it.
struct UserInfo {
    std::string userId;
    std::string name;
    // Carried unread.
    std::string role;
    std::string homePath;
    bool sambaEnabled = false;
    std::string sambaUsername;
    Wallpaper wallpaper;

    static UserInfo fromJson(const json::Json& object);
};

}
