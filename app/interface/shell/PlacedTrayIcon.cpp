#include "app/interface/shell/PlacedTrayIcon.h"

#include "app/interface/shell/X11Connection.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace tovrin::interface {

namespace {

// Qt's window for the icon on an XEmbed tray, a top-level widget of its own.
const QWidget* iconWindow()
{
    for (const auto* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys"))
            return widget;
    return nullptr;
}

// The X server counts device pixels, Qt each screen's own from its top left corner.
QRect fromDevicePixels(const QRect& rect)
{
    for (const auto* screen : QGuiApplication::screens()) {
        const QPoint origin = screen->geometry().topLeft();
        const qreal ratio = screen->devicePixelRatio();
        if (QRect(origin, screen->geometry().size() * ratio).contains(rect.topLeft()))
            return QRect(origin + (rect.topLeft() - origin) / ratio, rect.size() / ratio);
    }
    return rect;
}

// Where `window` is on the screen, in Qt's pixels; empty when the server does not say.
QRect placeOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
{
    const auto size = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const auto place = owned(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!size || !place)
        return QRect();
    return fromDevicePixels(QRect(place->dst_x, place->dst_y, size->width, size->height));
}

// The child of the root that holds `window`: the tray's own window, or the frame a window manager
// put around it.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
{
    for (;;) {
        const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

}

std::optional<PlacedTrayIcon> placedTrayIcon()
{
    xcb_connection_t* connection = x11Connection();
    const auto* icon = iconWindow();
    if (!connection || !icon)
        return std::nullopt;
    const auto window = static_cast<xcb_window_t>(icon->winId());
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    const auto state =
        owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    // A tray moves the icon into a window of its own and shows it once it has put that in place.
    if (!tree || !state || tree->parent == tree->root || state->map_state != XCB_MAP_STATE_VIEWABLE)
        return PlacedTrayIcon{};
    const auto placed = placeOf(connection, window, tree->root);
    if (placed.isEmpty())
        return PlacedTrayIcon{};
    return PlacedTrayIcon{placed, placeOf(connection, topLevelOf(connection, tree->parent, tree->root), tree->root)};
}

}
