/*
 * Builds an account from JSON by position, so the reads must follow the member order; only
 * avatarUrl may be absent.
 */
#include "kit/api/records/Account.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

Account Account::fromJson(const json::Json& object)
{
    return Account{json::required<std::string>(object, "userId"), json::required<std::string>(object, "name"),
                   json::required<Wallpaper>(object, "wallpaper"), json::optional<std::string>(object, "avatarUrl")};
}

}
