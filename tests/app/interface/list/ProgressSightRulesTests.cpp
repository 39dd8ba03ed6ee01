/*
 * Feeds progressSight() hand-built chains of ancestors and compares what comes back with a known
 * answer. A chain starts with the indicator itself and goes outwards to the window, so the order
 * of its entries matters. One table checks floating, fading and cutting by comparing the whole
 * result at once; two checks after it look at how narrow spokes are centred. No window or scene is
 * made: the rules are tested on plain numbers.
 */
#include "app/interface/list/ProgressSightRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrin::interface {
namespace {

// A 16×16 indicator at 100, 50 in the window, its spokes 16 wide.
const SightAncestor indicator{.layered = false, .opacity = 1, .clips = false, .area = {100, 50, 16, 16}};

// An ancestor that neither fades, cuts nor makes a layer, so only its area could affect the
// result.
SightAncestor plain(SightArea area) { return {.layered = false, .opacity = 1, .clips = false, .area = area}; }

TEST(ProgressSightRulesTest, SpokesFloatOnlyInsideALayerCutAndFadedAsTheItemsAboveWould)
{
    const SightArea window{0, 0, 420, 400};
    const struct {
        const char* name;
        std::vector<SightAncestor> chain;
        // In place, the expected area is counted from the indicator's own corner, hence 0, 0;
        // floating, it is counted from the window's.
        ProgressSight sight;
    } cases[] = {
        {"no layer: in place, whatever cuts or fades it",
         {indicator, {.layered = false, .opacity = 0.5, .clips = true, .area = {0, 0, 104, 400}}, plain(window)},
         {.floats = false, .area = {0, 0, 16, 16}, .opacity = 1, .spokesX = 0, .spokesY = 0}},
        {"in a layer: at the indicator's place in the window",
         {indicator, {.layered = true, .opacity = 1, .clips = false, .area = window}},
         {.floats = true, .area = {100, 50, 16, 16}, .opacity = 1, .spokesX = 0, .spokesY = 0}},
        {"the indicator's own layer counts",
         {{.layered = true, .opacity = 1, .clips = false, .area = {100, 50, 16, 16}}, plain(window)},
         {.floats = true, .area = {100, 50, 16, 16}, .opacity = 1, .spokesX = 0, .spokesY = 0}},
        {"faded by every opacity on the way, its own too",
         {{.layered = false, .opacity = 0.5, .clips = false, .area = {100, 50, 16, 16}},
          {.layered = true, .opacity = 0.5, .clips = false, .area = window}},
         {.floats = true, .area = {100, 50, 16, 16}, .opacity = 0.25, .spokesX = 0, .spokesY = 0}},
        {"cut at the left and the top by two clipping items; the spokes keep their place",
         {indicator, {.layered = false, .opacity = 1, .clips = true, .area = {104, 0, 300, 400}},
          {.layered = true, .opacity = 1, .clips = true, .area = {0, 60, 420, 340}}},
         {.floats = true, .area = {104, 60, 12, 6}, .opacity = 1, .spokesX = -4, .spokesY = -10}},
        {"cut at the right and the bottom",
         {indicator, {.layered = true, .opacity = 1, .clips = true, .area = {0, 0, 110, 58}}},
         {.floats = true, .area = {100, 50, 10, 8}, .opacity = 1, .spokesX = 0, .spokesY = 0}},
        {"scrolled out of sight: nothing is left of it",
         {indicator, {.layered = true, .opacity = 1, .clips = true, .area = {0, 200, 420, 100}}},
         {.floats = true, .area = {100, 200, 16, 0}, .opacity = 1, .spokesX = 0, .spokesY = -150}},
        {"the indicator's own clip does not cut it",
         {{.layered = false, .opacity = 1, .clips = true, .area = {100, 50, 16, 16}},
          {.layered = true, .opacity = 1, .clips = false, .area = window}},
         {.floats = true, .area = {100, 50, 16, 16}, .opacity = 1, .spokesX = 0, .spokesY = 0}},
    };
    // The spokes' offset is the indicator's corner less the corner of what is left of it. With
    // cuts at x 104 and y 60, the 16×16 at 100, 50 keeps 12×6 at 104, 60, and the spokes go to 100
    // - 104 = -4 and 50 - 60 = -10. A cut at the right or the bottom leaves that corner alone, so
    // the offset stays 0.
    for (const auto& c : cases) {
        const auto sight = progressSight(c.chain, 16);
        EXPECT_EQ(sight, c.sight) << c.name << ": floats " << sight.floats << " at " << sight.area.x << ','
                                  << sight.area.y << ' ' << sight.area.width << 'x' << sight.area.height << " opacity "
                                  << sight.opacity << " spokes " << sight.spokesX << ',' << sight.spokesY;
    }

    // Spokes narrower than a wide indicator stand at its centre, in place or floating.
    const SightAncestor wide{.layered = false, .opacity = 1, .clips = false, .area = {100, 50, 24, 16}};
    // The offset is half of what the spokes leave free: (24 - 16) / 2 = 4.
    EXPECT_EQ(progressSight(std::vector{wide, plain(window)}, 16).spokesX, 4);
    EXPECT_EQ(progressSight(std::vector{wide, SightAncestor{.layered = true, .area = window}}, 16).spokesX, 4);
}

}
}
