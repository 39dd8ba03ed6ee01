/*
 * Builds a target, passing its hosts through uniqueHosts() at construction.
 */
#include "kit/devices/TovrindTarget.h"

#include "kit/devices/AddressRules.h"

namespace tovrin::Tovrind {

Target::Target(std::string deviceId, const std::vector<std::string>& hosts)
    : deviceId(std::move(deviceId)), hosts(uniqueHosts(hosts))
{
}

}
