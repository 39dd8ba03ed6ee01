#pragma once

#include <string>

namespace tovrin::platform::desktop {

// Hands a URL to the desktop's handler for it: a web address to the browser, a folder to the file
// manager. What it starts gets the user's core limit, not this process's. Failures are not
// reported: the desktop tells of its own.
void openWithDesktop(const std::string& url);

}
