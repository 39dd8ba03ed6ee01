/*
 * Maps a source to a JSON object of three strings and back; decoding fills the fields by position,
 * so their declared order matters.
 */
#include "kit/photobackup/PhotoBackupSource.h"

#include "core/Json.h"

namespace tovrin {

PhotoBackupSource PhotoBackupSource::fromJson(const json::Json& object)
{
    return PhotoBackupSource{json::required<std::string>(object, "id"), json::required<std::string>(object, "accountId"),
                             json::required<std::string>(object, "name")};
}

json::Json PhotoBackupSource::toJson() const
{
    return json::Json{{"id", id}, {"accountId", accountId}, {"name", name}};
}

}
