#pragma once

#include <string_view>

namespace tovrin::updates {

// Whether an address the feed gave may be handed to the browser: an http or https one, the scheme
// in any letter case. Any other (a file, a script, a share) is not opened.
bool isWebAddress(std::string_view address);

}
