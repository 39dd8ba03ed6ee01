/*
 * Reduces host spellings to one: "Tovrin.LOCAL" and "tovrin.local." both become "tovrin.local".
 */
#include "kit/api/transport/NormalizedHost.h"

namespace tovrin {

std::string normalizedHost(std::string_view host)
{
    if (host.ends_with('.'))
        host.remove_suffix(1);
    std::string normalized(host);
    // Only A to Z change, independent of locale.
    for (char& c : normalized)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return normalized;
}

}
