#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// The form in which the pinned transport compares and stores hosts: one trailing "." removed
// (only one), then lower-cased.
std::string normalizedHost(std::string_view host);

}
