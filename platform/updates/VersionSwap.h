#pragma once

#include "platform/updates/UpdateConfiguration.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace tovrin::platform::updates {

// Moves `staging` to versions/<build>, where it can be checked before anything starts it. What
// an interrupted earlier attempt left there goes first: it is never the current version. Throws
// std::filesystem::filesystem_error, also when versions/<build> is the current version.
void placeVersion(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build);

// Points `current` at versions/<build> with a single rename(2) of a new link over the old one, so
// `current` always resolves to a complete version: the old one until the rename, the new one
// after it. `linkMade` runs between making the new link and the rename. Answers what `current`
// named before (versions/<build>, or nothing). Throws std::filesystem::filesystem_error.
std::filesystem::path makeCurrent(const InstallRoot& root, const std::string& build,
                                  const std::function<void()>& linkMade = {});

// The versions that a running Tovrin was started from, by their folder's name.
std::set<std::string> runningVersions(const InstallRoot& root);
// Those of them that a started Tovrin holds (holdOwnExecutable): a launch still settling its update
// holds none.
std::set<std::string> heldVersions(const InstallRoot& root);

// Removes everything in `versions` but the versions named in `kept` and those a Tovrin runs
// from. A version that cannot be removed now is tried again after the next update.
void removeVersionsBut(const InstallRoot& root, std::set<std::string> kept);

}
