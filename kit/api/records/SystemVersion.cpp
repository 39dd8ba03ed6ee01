/*
 * Reads two required strings by position, version before name as the struct declares them.
 */
#include "kit/api/records/SystemVersion.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

SystemVersion SystemVersion::fromJson(const json::Json& object)
{
    return SystemVersion{json::required<std::string>(object, "version"), json::required<std::string>(object, "name")};
}

}
