/*
 * Builds the signed-in account from JSON by position, in member order. Every field is required, so
 * even an account with sambaEnabled false must come with a sambaUsername.
 */
#include "kit/api/records/UserInfo.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

UserInfo UserInfo::fromJson(const json::Json& object)
{
    return UserInfo{json::required<std::string>(object, "userId"),   json::required<std::string>(object, "name"),
                    json::required<std::string>(object, "role"),     json::required<std::string>(object, "homePath"),
                    json::required<bool>(object, "sambaEnabled"),    json::required<std::string>(object, "sambaUsername"),
                    json::required<Wallpaper>(object, "wallpaper")};
}

}
