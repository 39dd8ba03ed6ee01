/*
 * Reads a share from three required strings, whose order must match the members, and writes the
 * path to share.
 */
#include "kit/api/records/Share.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

Share Share::fromJson(const json::Json& object)
{
    return Share{json::required<std::string>(object, "name"), json::required<std::string>(object, "path"),
                 json::required<std::string>(object, "sharename")};
}

json::Json AddShareInput::toJson() const
{
    return json::Json{{"path", path}};
}

}
