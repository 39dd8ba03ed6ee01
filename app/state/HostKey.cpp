/*
 * Reduces host names to the form in which they are compared.
 */
#include "app/state/HostKey.h"

#include "kit/devices/UnicodeCase.h"

namespace tovrin {

std::string hostKey(std::string_view host)
{
    while (host.starts_with('.'))
        host.remove_prefix(1);
    while (host.ends_with('.'))
        host.remove_suffix(1);
    return unicodeLowercased(host);
}

std::vector<std::string> normalizedHosts(const std::set<std::string>& hosts)
{
    // Hosts that differ only in case or outer dots yield equal keys, so the result can hold
    // duplicates.
    std::vector<std::string> keys;
    keys.reserve(hosts.size());
    for (const auto& host : hosts)
        keys.push_back(hostKey(host));
    return keys;
}

}
