/*
 * Builds a device's description of itself from a JSON object; each of the three keys is read as
 * required.
 */
#include "kit/devices/DiscoveryInfo.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

DiscoveryInfo DiscoveryInfo::fromJson(const json::Json& object)
{
    return DiscoveryInfo{json::required<std::string>(object, "id"), json::required<std::string>(object, "device"),
                         json::required<bool>(object, "onboarded")};
}

}
