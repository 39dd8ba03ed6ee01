#pragma once

#include <span>

namespace tovrin::interface {

// An area in the window's coordinates.
struct SightArea {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const SightArea&, const SightArea&) = default;
};

// One item on the way from a progress indicator up to its window's root.
struct SightAncestor {
    bool layered = false;  // drawn into a layer of its own
    double opacity = 1;
    bool clips = false;
    SightArea area;
};

// Where a progress indicator's spokes are drawn. Inside an item drawn into a layer, each turn
// would draw the whole layer again: the spokes then float above the window's items, at the
// indicator's place, cut by every clipping item above it and faded by every opacity on the way.
// Elsewhere they stay in place, in the indicator's own area.
struct ProgressSight {
    bool floats = false;
    // In the window's coordinates when floating, else in the indicator's.
    SightArea area;
    double opacity = 1;
    // The spokes' top left corner, inside `area`.
    double spokesX = 0, spokesY = 0;
    friend bool operator==(const ProgressSight&, const ProgressSight&) = default;
};

// `chain`: the indicator first, then each item above it; `spokes`: the side of the spokes' square.
ProgressSight progressSight(std::span<const SightAncestor> chain, double spokes);

}
