/*
 * Finds a readable colour for a mask icon in an X11 tray and paints the mask with it. The colour
 * has two possible sources: a property on the tray owner's window, read over xcb, or a patch of
 * screen grabbed around the icon and reduced to one representative pixel. choose() ranks the two
 * and yields a colour that tinted() can apply. The functions share no state, and a step that fails
 * gives an empty optional or a null image, so a caller can go on without it.
 */
#include "app/interface/shell/TrayIconColour.h"

#include "app/interface/shell/X11Connection.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tovrin::interface::TrayIconColour {

namespace {

// Relative luminance, as contrast ratios are measured.
double luminance(const QColor& colour)
{
    // Undoes the sRGB curve for one channel in 0 to 1, since luminance adds up light and not
    // stored values: mid-grey 128 is 0.502 stored but about 0.216 linear.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrast(const QColor& first, const QColor& second)
{
    const double one = luminance(first);
    const double other = luminance(second);
    // Runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white, whichever comes first.
    // The 0.05 also keeps the divisor above zero for black.
    return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// How far around the icon the tray is looked at.
constexpr int ringWidth = 2;

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name)
{
    // The 1 asks for an existing atom only, so a name no client has interned comes back as
    // XCB_ATOM_NONE and is not created.
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

}

std::optional<QColor> choose(std::optional<QColor> trayForeground, std::optional<QColor> background)
{
    if (trayForeground)
        return trayForeground;
    if (!background)
        return std::nullopt;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // On mid-grey, luminance 0.216, black scores 0.266 / 0.05 = 5.3 and white 1.05 / 0.266 = 3.9,
    // so black wins. A tie goes to white.
    return contrast(black, *background) > contrast(white, *background) ? black : white;
}

std::optional<QColor> published()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name means the DISPLAY variable: ":0.1" gives screen 1 and so the selection
    // _NET_SYSTEM_TRAY_S1. The host is allocated by xcb and must be freed here.
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    const xcb_atom_t colours = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colours == XCB_ATOM_NONE)
        return std::nullopt;
    const auto owner =
        owned(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Foreground, error, warning and success, each as 16-bit red, green and blue.
    const auto property = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, owner->owner, colours, XCB_ATOM_CARDINAL, 0, 12), nullptr));
    // The length is in bytes, so three 32-bit items are the least that lets channels[0] to
    // channels[2] be read inside the reply.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 3 * 4)
        return std::nullopt;
    const auto* channels = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
    return QColor::fromRgba64(static_cast<quint16>(channels[0]), static_cast<quint16>(channels[1]),
                              static_cast<quint16>(channels[2]));
}

std::optional<QColor> backgroundAround(const QImage& shown, const QRect& icon)
{
    std::vector<QRgb> around;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!icon.contains(x, y))
                around.push_back(shown.pixel(x, y));
    if (around.empty())
        return std::nullopt;
    // The middle one by lightness: a neighbouring icon or a gradient does not move it far.
    const auto middle = around.begin() + std::ptrdiff_t(around.size() / 2);
    // Only the middle element needs its final place, so a full sort is spared. The result is a
    // pixel really on screen, not a blend; of four pixels it is the third lightest.
    std::ranges::nth_element(around, middle, {}, [](QRgb pixel) { return qGray(pixel); });
    return QColor::fromRgb(*middle);
}

QImage shownAround(const QRect& icon, QRect& iconInShown)
{
    QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        return {};
    // At a screen corner the ring is cut: a 24 by 24 icon at (0, 0) gives an area of 26 by 26,
    // with the icon still at (0, 0) in it.
    const QRect area = icon.adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth) & screen->geometry();
    const QPoint origin = area.topLeft() - screen->geometry().topLeft();
    QImage shown = screen->grabWindow(0, origin.x(), origin.y(), area.width(), area.height()).toImage();
    // A scaled screen is grabbed in device pixels. Bringing it back to the area's size makes its
    // pixels line up with iconInShown.
    if (shown.size() != area.size())
        shown = shown.scaled(area.size());
    iconInShown = icon.translated(-area.topLeft());
    return shown;
}

QIcon tinted(const QIcon& mask, const QColor& colour)
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = mask.pixmap(QSize(side, side));
        QPainter painter(&pixmap);
        // SourceIn keeps the mask's alpha and replaces its colours, so smooth edges stay smooth.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}
