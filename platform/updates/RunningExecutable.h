#pragma once

#include <filesystem>

namespace tovrin::platform::updates {

// A Tovrin holds a shared lock on its own executable for as long as it runs, which tells the
// installation which versions still run: /proc shows nothing of a process that may not be
// dumped, even to its own user, while anyone who can open the file can ask for the lock. Called
// first thing in main.
void holdOwnExecutable();

// Whether a Tovrin that runs holds `executable`; false for a file that cannot be opened.
bool executableIsHeld(const std::filesystem::path& executable);

}
