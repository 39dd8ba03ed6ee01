#pragma once

namespace tovrin::interface {

// Before the application object exists: in a Wayland session that also offers X11, Qt runs on
// X11, where a window can be placed beside the tray and knows when it has the focus. A platform
// the user chose stays. Logs which one it is.
void chooseDisplayPlatform();

}
