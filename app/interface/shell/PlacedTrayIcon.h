#pragma once

#include <QRect>

#include <optional>

namespace tovrin::interface {

// Where an XEmbed tray shows the tray icon, and the tray's own window around it. Until the tray
// takes the icon in, Qt's window for it is a window of its own in the screen's corner, and Qt
// learns where the tray put it a moment after the tray has: so the place is read from the X
// server, once the tray shows the icon inside a window of its own. Empty rectangles before that;
// nothing where Qt made no window for the icon (off X11, or for a StatusNotifier host).
struct PlacedTrayIcon {
    QRect icon;
    // The top-level window that holds the icon: the tray's strip, with the other icons in it.
    QRect tray;
};
std::optional<PlacedTrayIcon> placedTrayIcon();

}
