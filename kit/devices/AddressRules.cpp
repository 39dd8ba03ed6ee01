#include "kit/devices/AddressRules.h"

#include <algorithm>
#include <unordered_set>

namespace tovrin {

namespace {

std::string asciiLowercased(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char character) { return character >= 'A' && character <= 'Z' ? char(character + 32) : char(character); });
    return lowered;
}

}

std::vector<std::string> uniqueHosts(const std::vector<std::string>& hosts)
{
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (const auto& host : hosts) {
        if (host.empty())
            continue;
        if (seen.insert(asciiLowercased(host)).second)
            unique.push_back(host);
    }
    return unique;
}

}
