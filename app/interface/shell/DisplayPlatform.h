#pragma once

#include <string>
#include <vector>

namespace tovrin::interface {

// Before the application object exists: the arguments that choose Qt's display platform, to add
// to the application object's command line. In a Wayland session that also offers X11, Qt runs
// on X11, where a window can be placed beside the tray and knows when it has the focus. A platform
// the user chose stays. The environment is left as the session gave it, for the browser, the file
// manager and every other program the application starts. Logs which platform it is.
std::vector<std::string> displayPlatformArguments();

}
