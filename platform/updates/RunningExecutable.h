#pragma once

#include <filesystem>
#include <string_view>

namespace tovrin::platform::updates {

// The file in a version's folder that a Tovrin running from it holds a shared lock on.
inline constexpr std::string_view runningLockName = "running.lock";

// A Tovrin holds a shared lock on the lock file in its folder (made when missing) and on its own
// executable for as long as it runs, which tells the installation which versions still run:
// /proc shows nothing of a process that may not be dumped, even to its own user, and its device
// numbers differ from stat's on btrfs subvolumes and overlays, while anyone who can open the file
// can ask for the lock. Called first thing in main.
void holdOwnExecutable();

// Whether a Tovrin that runs holds `executable` or the lock file beside it. True whenever that
// cannot be told (where only a lock file open for writing can be asked, as on NFS), so that a
// running version is never taken for one that may go; false for a missing executable.
bool executableIsHeld(const std::filesystem::path& executable);

}
