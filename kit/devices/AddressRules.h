#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The host-list rule: empty entries dropped, entries equal to an earlier one apart from ASCII
// letter case dropped; each host keeps its first spelling and its place.
std::vector<std::string> uniqueHosts(const std::vector<std::string>& hosts);

}
