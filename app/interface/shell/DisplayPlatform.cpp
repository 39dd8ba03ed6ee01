#include "app/interface/shell/DisplayPlatform.h"

#include "app/interface/shell/InterfaceLogger.h"

#include <QByteArray>
#include <QString>

namespace tovrin::interface {

std::vector<std::string> displayPlatformArguments()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        interfaceLogger().notice("Display platform: %{public}s, as set", qEnvironmentVariable("QT_QPA_PLATFORM").toStdString());
        return {};
    }
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (wayland && x11) {
        // An argument, not QT_QPA_PLATFORM: a Qt program started from here would inherit that,
        // and run on X11 too.
        interfaceLogger().notice("Display platform: xcb in a Wayland session, to place the panel beside the tray");
        return {"-platform", "xcb"};
    }
    interfaceLogger().notice("Display platform: %{public}s", wayland ? "wayland" : x11 ? "xcb" : "Qt's default");
    return {};
}

}
