#include "app/interface/shell/PanelPlacement.h"

#include <algorithm>

namespace tovrin::interface {

namespace {

constexpr int margin = 4;
constexpr int gap = 5;

int right(const PanelRect& rect)
{
    return rect.x + rect.width;
}

int bottom(const PanelRect& rect)
{
    return rect.y + rect.height;
}

// `start` moved so that [start, start + length) keeps the margin inside [low, high); when it is
// too long for that, the low margin wins.
int clampInto(int start, int length, int low, int high)
{
    return std::max(std::min(start, high - length - margin), low + margin);
}

long long overlap(const PanelRect& a, const PanelRect& b)
{
    const long long width = std::min(right(a), right(b)) - std::max(a.x, b.x);
    const long long height = std::min(bottom(a), bottom(b)) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

bool contains(const PanelRect& area, const PanelRect& point)
{
    return point.x >= area.x && point.x < right(area) && point.y >= area.y && point.y < bottom(area);
}

PanelRect united(const PanelRect& a, const PanelRect& b)
{
    if (b.isEmpty())
        return a;
    const int x = std::min(a.x, b.x);
    const int y = std::min(a.y, b.y);
    return {x, y, std::max(right(a), right(b)) - x, std::max(bottom(a), bottom(b)) - y};
}

}

std::optional<PanelAnchor> iconAnchor(const PanelRect& icon, const std::vector<PanelScreen>& screens,
                                      const PanelRect& tray)
{
    if (icon.isEmpty())
        return std::nullopt;
    const PanelScreen* best = nullptr;
    long long bestOverlap = 0;
    for (const auto& screen : screens) {
        if (const auto shared = overlap(icon, screen.frame); shared > bestOverlap) {
            best = &screen;
            bestOverlap = shared;
        }
    }
    if (!best)
        return std::nullopt;
    return PanelAnchor{icon, best->available, tray};
}

PanelAnchor fallbackAnchor(std::optional<PanelRect> cursor, const std::vector<PanelScreen>& screens,
                           const PanelScreen& primary)
{
    if (cursor) {
        for (const auto& screen : screens) {
            if (contains(screen.frame, *cursor))
                return {{cursor->x, cursor->y, 0, 0}, screen.available, {}};
        }
    }
    const auto& area = primary.available;
    return {{right(area) - 1, area.y, 0, 0}, area, {}};
}

PanelRect placePanel(const PanelAnchor& anchor, int width, int height)
{
    const auto& a = anchor.rect;
    const auto& v = anchor.available;
    // What the panel keeps clear of: the icon and the tray around it. A window manager that
    // reserves no room for a tray leaves it inside the available area.
    const auto t = united(a, anchor.tray);
    PanelRect panel{0, 0, width, height};
    const bool leftOfArea = right(t) <= v.x;
    const bool rightOfArea = t.x >= right(v);
    const bool upright = !t.isEmpty() && t.height >= 2 * t.width;
    if (leftOfArea || rightOfArea || upright) {
        const bool onTheRight = leftOfArea || (!rightOfArea && right(v) - right(t) >= t.x - v.x);
        panel.x = onTheRight ? std::max({right(a) + gap, right(t), v.x + margin})
                             : std::min({a.x - gap - width, t.x - width, right(v) - margin - width});
        panel.height = std::clamp(v.height - 2 * margin, 0, height);
        panel.y = clampInto(a.y, panel.height, v.y, bottom(v));
        return panel;
    }
    panel.x = clampInto(a.x, width, v.x, right(v));
    // The room below and above the icon and its tray, inside the margins. Below when the panel
    // fits there, else on the roomier side, cut to it: covering the icon would take its click away.
    const int belowTop = std::max({bottom(a) + gap, bottom(t), v.y + margin});
    const int roomBelow = bottom(v) - margin - belowTop;
    const int aboveBottom = std::min({a.y - gap, t.y, bottom(v) - margin});
    const int roomAbove = aboveBottom - (v.y + margin);
    if (height <= roomBelow || roomBelow >= roomAbove) {
        panel.height = std::clamp(roomBelow, 0, height);
        panel.y = belowTop;
    } else {
        panel.height = std::min(height, roomAbove);
        panel.y = aboveBottom - panel.height;
    }
    return panel;
}

}
