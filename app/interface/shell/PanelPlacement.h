#pragma once

#include <optional>
#include <vector>

namespace tovrin::interface {

// Screen rectangles in pixels, y growing downwards. Edges are computed from x + width, so the
// far edge is the first pixel outside.
struct PanelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

struct PanelScreen {
    PanelRect frame;
    PanelRect available;  // the frame without panels and docks
};

// Where the panel opens from: the tray icon's rectangle (or a point), the tray that holds it
// (empty where it is not known), and the available area of the screen that holds it.
struct PanelAnchor {
    PanelRect rect;
    PanelRect available;
    PanelRect tray;
    friend bool operator==(const PanelAnchor&, const PanelAnchor&) = default;
};

// The tray icon's anchor: it must be non-empty and on one of the screens (the one it overlaps
// most). Trays sit at any edge, so nothing more is asked of its position. `tray` is the window
// the icon sits in, kept clear as a whole: the other icons in it are clicked too.
std::optional<PanelAnchor> iconAnchor(const PanelRect& icon, const std::vector<PanelScreen>& screens,
                                      const PanelRect& tray = {});

// Where to open when the tray tells no position: the cursor when it is on a screen, else the
// top-right corner of the primary screen's available area.
PanelAnchor fallbackAnchor(std::optional<PanelRect> cursor, const std::vector<PanelScreen>& screens,
                           const PanelScreen& primary);

// The panel's frame beside the anchor, at least 4 px inside the available area: below the anchor's
// tray, above it when it does not fit below, and beside it when the tray lies left or right of the
// area or stands upright along a side of it. A panel taller than the room there is cut to it, and
// never covers the anchor or its tray; `width` is kept.
PanelRect placePanel(const PanelAnchor& anchor, int width, int height);

}
