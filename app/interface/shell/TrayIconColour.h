#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

#include <optional>

namespace tovrin::interface {

// An XEmbed tray draws the icon as it is given, where a StatusNotifier host tints a mask to its
// theme: there the mask takes the tray's colours, as a template image does.
namespace TrayIconColour {

// The colour for the mask: the foreground the tray publishes; else black or white, whichever
// stands out more from its background; nothing when neither is known.
std::optional<QColor> choose(std::optional<QColor> trayForeground, std::optional<QColor> background);

// The tray's published foreground (_NET_SYSTEM_TRAY_COLORS on the owner of the screen's tray
// selection); nothing off X11, without a tray or when it publishes none.
std::optional<QColor> published();

// The tray's colour beside the icon: the middle one, by lightness, of the pixels of `shown` that
// lie outside `icon`; nothing when none does.
std::optional<QColor> backgroundAround(const QImage& shown, const QRect& icon);

// What the screen has at `icon` and in a narrow ring around it, as far as the screen goes;
// `iconInShown` is where the icon is in that picture. A null image where it cannot be read.
QImage shownAround(const QRect& icon, QRect& iconInShown);

// `mask` filled with `colour` wherever it is drawn.
QIcon tinted(const QIcon& mask, const QColor& colour);

}

}
