#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The form in which the mount bookkeeping compares hosts: every leading and every trailing "."
// removed, then lower-cased ("Tovrin.LOCAL." and "tovrin.local" are one host). Not the pinned
// transport's normalizedHost(), which removes one trailing dot and keeps leading ones.
std::string hostKey(std::string_view host);

// The host keys of `hosts`, in no particular order.
std::vector<std::string> normalizedHosts(const std::set<std::string>& hosts);

}
