/*
 * Turns a target into a JSON object of two strings and back; both keys are required, so an object
 * lacking either does not decode.
 */
#include "kit/photobackup/PhotoBackupPreferenceTarget.h"

#include "core/Json.h"

namespace tovrin {

PhotoBackupPreferenceTarget PhotoBackupPreferenceTarget::fromJson(const json::Json& object)
{
    return {
        .deviceId = json::required<std::string>(object, "deviceId"),
        .accountId = json::required<std::string>(object, "accountId"),
    };
}

json::Json PhotoBackupPreferenceTarget::toJson() const
{
    return {{"deviceId", deviceId}, {"accountId", accountId}};
}

}
