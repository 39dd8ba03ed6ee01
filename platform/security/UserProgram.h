#pragma once

#include <string>
#include <vector>

namespace tovrin::platform::security {

// Starts `command` apart from this process, as the desktop would have: in a session of its own,
// not waited for, and with the user's core limit rather than the one this process keeps for its
// secrets. Its program is looked for on PATH unless it names a path. Answers whether it started.
bool startUserProgram(const std::vector<std::string>& command);

}
