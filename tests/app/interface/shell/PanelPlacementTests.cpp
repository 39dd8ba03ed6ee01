/*
 * Checks where a popup panel lands beside a tray icon, using plain rectangles and no window. A
 * placement takes two calls: iconAnchor finds the screen that holds the icon, or fallbackAnchor
 * starts from a cursor or a screen's corner, and placePanel turns that anchor and a wanted size
 * into the final rectangle. The tests share the screen constants, so changing one shifts expected
 * numbers in several of them.
 */
#include "app/interface/shell/PanelPlacement.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin::interface {
namespace {

// One 1280×800 screen with a 24 px panel along the given edge, and a second one to its right.
const PanelScreen topBar{{0, 0, 1280, 800}, {0, 24, 1280, 776}};
// The first rectangle is the whole screen, the second what the bar leaves of it: 800 - 24 = 776.
const PanelScreen bottomBar{{0, 0, 1280, 800}, {0, 0, 1280, 776}};
const PanelScreen leftBar{{0, 0, 1280, 800}, {24, 0, 1256, 800}};
const PanelScreen rightBar{{0, 0, 1280, 800}, {0, 0, 1256, 800}};
const PanelScreen secondScreen{{1280, 0, 1920, 1080}, {1280, 30, 1920, 1050}};
const PanelScreen narrowScreen{{0, 0, 400, 800}, {0, 24, 400, 776}};

// Edges are one past the last pixel: on topBar a panel at x 856, 420 wide, ends at 1276, exactly 4
// short of 1280, and passes.
bool keepsMargin(const PanelRect& panel, const PanelRect& area)
{
    return panel.x >= area.x + 4 && panel.x + panel.width <= area.x + area.width - 4 && panel.y >= area.y + 4 &&
           panel.y + panel.height <= area.y + area.height - 4;
}

// Strict comparisons let rectangles touch: a panel starting at y 48 does not overlap a tray that
// ends at 48.
bool overlaps(const PanelRect& a, const PanelRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(PanelPlacementTest, PanelLandsBesideTheIconInsideTheScreensAvailableArea)
{
    struct Case {
        std::string name;
        std::vector<PanelScreen> screens;
        PanelRect icon;
        int width;
        int height;
        PanelRect expected;
    };
    // Below an icon at y 1 the panel starts at 1 + 22 + 5 = 28; near the right edge it is pushed
    // back to 1280 - 4 - 420 = 856. A height too large is cut to the room left, 796 - 28 = 768. On
    // the second screen 29 would break the margin under its bar, so y is 30 + 4 = 34.
    const std::vector<Case> cases{
        {"top right: shifted left, 5 below", {topBar}, {1257, 1, 22, 22}, 420, 500, {856, 28, 420, 500}},
        {"top left: under the icon", {topBar}, {10, 1, 22, 22}, 420, 500, {10, 28, 420, 500}},
        {"top far left: 4 in", {topBar}, {0, 1, 22, 22}, 420, 500, {4, 28, 420, 500}},
        {"bottom right: above the icon", {bottomBar}, {1257, 777, 22, 22}, 420, 500, {856, 272, 420, 500}},
        {"bottom, taller than the room above: cut to it", {bottomBar}, {1257, 777, 22, 22}, 420, 790, {856, 4, 420, 768}},
        {"top, taller than the room below: cut to it", {topBar}, {1257, 1, 22, 22}, 420, 1395, {856, 28, 420, 768}},
        {"top, 32767 high", {topBar}, {1257, 1, 22, 22}, 420, 32767, {856, 28, 420, 768}},
        {"left side: beside it", {leftBar}, {1, 400, 22, 22}, 420, 500, {28, 296, 420, 500}},
        {"left side, near the top", {leftBar}, {1, 2, 22, 22}, 420, 500, {28, 4, 420, 500}},
        {"left side, taller than the area: cut to it", {leftBar}, {1, 400, 22, 22}, 420, 1395, {28, 4, 420, 792}},
        {"right side: beside it", {rightBar}, {1257, 600, 22, 22}, 420, 500, {832, 296, 420, 500}},
        {"second screen: its own area", {topBar, secondScreen}, {3170, 2, 22, 22}, 420, 500, {2776, 34, 420, 500}},
        {"wider than the area: left margin wins", {narrowScreen}, {380, 1, 22, 22}, 420, 500, {4, 28, 420, 500}},
    };
    for (const auto& c : cases) {
        const auto anchor = iconAnchor(c.icon, c.screens);
        ASSERT_TRUE(anchor) << c.name;
        const auto panel = placePanel(*anchor, c.width, c.height);
        EXPECT_EQ(panel, c.expected) << c.name;
        // On the narrow screen 420 + 8 exceeds 400, so both side margins cannot hold and the check
        // is skipped.
        if (c.width + 8 <= anchor->available.width)
            EXPECT_TRUE(keepsMargin(panel, anchor->available)) << c.name;
        EXPECT_FALSE(overlaps(panel, c.icon)) << c.name;
    }
}

// Trays hold other icons beside ours, and where no window manager reserves room for a tray, it
// lies inside the available area.
TEST(PanelPlacementTest, ThePanelKeepsClearOfTheWholeTrayThatHoldsTheIcon)
{
    const PanelScreen bare{{0, 0, 1366, 768}, {0, 0, 1366, 768}};
    const PanelScreen wide{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
    struct Case {
        std::string name;
        PanelScreen screen;
        PanelRect tray;
        PanelRect icon;
        int height;
        PanelRect expected;
    };
    // The gap of 5 is measured from the icon, and the strip pushes the panel further where it
    // sticks out more. With two rows at the top the icon alone would give y 28, but the strip ends
    // at 48, so y is 48.
    const std::vector<Case> cases{
        {"right edge, no work area: left of the strip", bare, {1338, 648, 28, 120}, {1341, 745, 22, 22}, 736,
         {916, 28, 420, 736}},
        {"left edge, no work area: right of the strip", bare, {0, 648, 28, 120}, {3, 745, 22, 22}, 736,
         {30, 28, 420, 736}},
        {"right edge, in the work area's margin", rightBar, {1256, 560, 24, 120}, {1257, 600, 22, 22}, 500,
         {832, 296, 420, 500}},
        {"top, two rows, no work area: below the strip", wide, {1160, 0, 120, 48}, {1257, 1, 22, 22}, 500,
         {856, 48, 420, 500}},
        {"bottom, two rows, no work area: above the strip", wide, {1160, 752, 120, 48}, {1257, 777, 22, 22}, 500,
         {856, 252, 420, 500}},
        {"top, as high as the icon: 5 below the icon", wide, {1160, 0, 120, 24}, {1257, 1, 22, 22}, 500,
         {856, 28, 420, 500}},
    };
    for (const auto& c : cases) {
        const auto anchor = iconAnchor(c.icon, {c.screen}, c.tray);
        ASSERT_TRUE(anchor) << c.name;
        const auto panel = placePanel(*anchor, 420, c.height);
        EXPECT_EQ(panel, c.expected) << c.name;
        EXPECT_TRUE(keepsMargin(panel, c.screen.available)) << c.name;
        EXPECT_FALSE(overlaps(panel, c.tray)) << c.name;
    }
}

TEST(PanelPlacementTest, AnIconAnchorsOnlyWhenItIsNonEmptyAndOnAScreen)
{
    // The second screen ends at x 3200, so 5000 is on neither. The straddling icon spans 1270 to
    // 1292: 10 px on the first screen and 12 on the second.
    const std::vector<PanelScreen> screens{topBar, secondScreen};
    EXPECT_FALSE(iconAnchor({}, screens));
    EXPECT_FALSE(iconAnchor({1257, 1, 0, 22}, screens));
    EXPECT_FALSE(iconAnchor({5000, 1, 22, 22}, screens));
    // Trays at the bottom or a side are anchors as much as one at the top.
    EXPECT_EQ(iconAnchor({1257, 777, 22, 22}, screens)->available, topBar.available);
    // An icon straddling two screens belongs to the one holding most of it.
    EXPECT_EQ(iconAnchor({1270, 1, 22, 22}, screens)->available, secondScreen.available);
}

TEST(PanelPlacementTest, WithoutAnIconPositionThePanelOpensAtTheCursorElseTopRight)
{
    const std::vector<PanelScreen> screens{topBar, secondScreen};
    // With no cursor the panel hangs from the top of the given screen's available area: 24 + 5 =
    // 29.
    const auto topRight = placePanel(fallbackAnchor(std::nullopt, screens, topBar), 420, 500);
    EXPECT_EQ(topRight, (PanelRect{856, 29, 420, 500}));
    EXPECT_TRUE(keepsMargin(topRight, topBar.available));

    const auto offScreenCursor = fallbackAnchor(PanelRect{-50, -50, 0, 0}, screens, topBar);
    EXPECT_EQ(placePanel(offScreenCursor, 420, 500), topRight);

    // Below the cursor just 1076 - 1075 = 1 px is left, so the panel goes above it: 1070 - 5 - 500
    // = 565.
    const auto atCursor = placePanel(fallbackAnchor(PanelRect{2000, 1070, 0, 0}, screens, topBar), 420, 500);
    EXPECT_EQ(atCursor, (PanelRect{2000, 565, 420, 500}));
    EXPECT_TRUE(keepsMargin(atCursor, secondScreen.available));

    // Fitting on neither side of the cursor, it takes the roomier one.
    const auto tall = placePanel(fallbackAnchor(PanelRect{2000, 700, 0, 0}, screens, topBar), 420, 1395);
    // There are 695 - 34 = 661 px above the cursor and 1076 - 705 = 371 below, so the height is
    // cut to 661.
    EXPECT_EQ(tall, (PanelRect{2000, 34, 420, 661}));
}

}
}
