#pragma once

#include "platform/updates/UpdateConfiguration.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tovrin::platform::updates {

// The points between the steps of a swap, where a test may interrupt it.
enum class SwapStep { versionMoved, linkMade };

// Moves `staging` to versions/<build>, then points `current` at it with a single rename(2) of
// a new link over the old one, so `current` always resolves to a complete version: the old one
// until the rename, the new one after it. The previous version stays, to go back to; older ones
// and whatever else `versions` holds are removed once the new one is current. Throws
// std::filesystem::filesystem_error; `between` runs after each step.
void swapInVersion(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                   const std::function<void(SwapStep)>& between = {});

}
