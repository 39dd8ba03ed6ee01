/*
 * Reads a grant, describes it without its secret and writes the request body for creating one.
 */
#include "kit/api/records/PhotoBackupGrant.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

std::string PhotoBackupGrant::debugDescription() const
{
    // The token is never read here, so the text is the same whatever it holds.
    return "PhotoBackupGrant(token: <redacted>, source: PhotoBackupSource(id: " + source.id + ", accountId: " + source.accountId +
           ", name: " + source.name + "))";
}

PhotoBackupGrant PhotoBackupGrant::fromJson(const json::Json& object)
{
    return PhotoBackupGrant{json::required<std::string>(object, "token"), json::required<PhotoBackupSource>(object, "source")};
}

json::Json PhotoBackupGrantInput::toJson() const
{
    return json::Json{{"sourceId", sourceId}, {"suggestedName", suggestedName}};
}

}
