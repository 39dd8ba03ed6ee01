#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::netfs {

// The mount points listed in the text of /proc/self/mountinfo, in its order, with the kernel's
// octal escapes ("\040" for a space) decoded. Lines that do not have the fields are skipped.
std::vector<std::string> mountPointsIn(std::string_view mountinfo);

}
