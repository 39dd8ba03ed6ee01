#pragma once

#include <string_view>

namespace tovrin {

// Whether two URLs share scheme, host (both without regard to letter case) and effective port
// (the explicit one, else 80 for http and 443 for https). URLs without a scheme or a host, or
// that do not parse, have no origin and match nothing.
bool hasSameOrigin(std::string_view a, std::string_view b);

}
