#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tovrin::platform::updates {

// What a launch of an installed Tovrin settles before it starts, as the installation's one writer:
// a launch that comes while an update or an install changes the installation waits for it, and
// then starts whichever version is current by then; a version whose trial never confirmed (its
// watcher was ended with it) is removed, `current` staying on the version before, which tells of
// it at this launch; and a version recorded for a trial is tried, the install helper beside
// `executable` taking this process's place. Answers when this process is to go on with its start;
// `arguments` are those after the program's name.
void settleUpdateAtLaunch(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}
