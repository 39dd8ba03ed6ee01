/*
 * Reads and writes an application's id and available version; both are required strings, so their
 * order in the initializer matters.
 */
#include "kit/api/records/AppUpdate.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

AppUpdate AppUpdate::fromJson(const json::Json& object)
{
    return AppUpdate{json::required<std::string>(object, "id"), json::required<std::string>(object, "version")};
}

json::Json AppUpdate::toJson() const
{
    return json::Json{{"id", id}, {"version", version}};
}

}
