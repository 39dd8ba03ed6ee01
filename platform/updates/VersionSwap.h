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
// and whatever else `versions` holds are removed once the new one is current. Answers what
// `current` held before (versions/<build>, or nothing). Throws std::filesystem::filesystem_error;
// `between` runs after each step.
std::filesystem::path swapInVersion(const InstallRoot& root, const std::filesystem::path& staging,
                                    const std::string& build, const std::function<void(SwapStep)>& between = {});

// Points `current` back at `previous`, as swapInVersion answered it, with the same single rename,
// then removes versions/<build>, the version that could not be started. Throws
// std::filesystem::filesystem_error.
void swapBackVersion(const InstallRoot& root, const std::filesystem::path& previous, const std::string& build);

}
