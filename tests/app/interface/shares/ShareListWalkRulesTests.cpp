/*
 * Checks the arithmetic by which a list of equally high rows decides which stretch of itself to
 * make, where the focus goes next and which row holds its place as the list changes. walk() puts
 * one geometry into a ShareListWalkRules and the tests question the result, with no window or item
 * taking part. Rows are 30 high throughout, so an expected offset is a row number times 30.
 * keptPlace is static and needs no geometry.
 */
#include "app/interface/shares/ShareListWalkRules.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovrin::interface {
namespace {

using Span = ShareListWalkRules::Span;
using Entry = ShareListWalkRules::Entry;

// The default screen height of 1000 exceeds the viewport heights of 300 used here, so it limits
// nothing unless a case passes its own.
ShareListWalkRules walk(int rows, double viewTop, double viewHeight, double screenHeight = 1000)
{
    ShareListWalkRules rules;
    rules.setGeometry({.rowCount = rows, .rowHeight = 30, .viewTop = viewTop, .viewHeight = viewHeight,
                       .screenHeight = screenHeight});
    return rules;
}

TEST(ShareListWalkRulesTest, TheRowsMadeAreThoseTheViewportShowsWithinTheList)
{
    struct Case {
        const char* view;
        ShareListWalkRules rules;
        Span shown;
    };
    // The list is 100 * 30 = 3000 high. A viewport at 2900 would run to 3200, so the span slides
    // back to 3000 - 300 = 2700 and stays full; a top of -120 slides forward to 0. Four rows give
    // only 4 * 30 = 120. A viewport of 3000 on a screen of 800 is cut to 800, which keeps a long
    // list from making all its rows at once.
    const Case cases[] = {
        {"the top of a long list", walk(100, 0, 300), {0, 300}},
        {"the middle", walk(100, 450, 300), {450, 300}},
        {"the list above the viewport", walk(100, -120, 300), {0, 300}},
        {"past the list's end", walk(100, 2900, 300), {2700, 300}},
        {"a list shorter than the viewport", walk(4, -50, 300), {0, 120}},
        {"a viewport as high as the whole list, before the panel is cut", walk(100, 0, 3000, 800), {0, 800}},
        {"no rows", walk(0, 0, 300), {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        EXPECT_EQ(c.rules.shownSpan(), c.shown);
    }
    EXPECT_EQ(walk(100, 0, 300).rowSpan(7), (Span{210, 30}));
}

TEST(ShareListWalkRulesTest, TabWalksRowByRowAndLeavesPastTheEnds)
{
    const auto rules = walk(3, 0, 300);
    struct Case {
        int index;
        bool forward;
        std::optional<int> next;
    };
    // No next row means that the focus leaves the list, so neither end wraps round to the other.
    for (const auto& c : {Case{0, true, 1}, Case{1, true, 2}, Case{2, true, std::nullopt}, Case{2, false, 1},
                          Case{0, false, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.index) + (c.forward ? " forward" : " back"));
        EXPECT_EQ(rules.rowAfter(c.index, c.forward), c.next);
    }
}

TEST(ShareListWalkRulesTest, FocusFromOutsideLandsOnTheFirstRowForTabAndTheLastForBacktab)
{
    // The viewport starts at 600 / 30 = row 20, so 20 is a row that exists on screen while rows 0
    // and 39 may not be made yet.
    const auto rules = walk(40, 600, 300);
    struct Case {
        const char* came;
        int index;
        Entry entry;
        std::optional<int> row;
    };
    // An empty answer means that the focus stays on the row it reached. That is also what ends the
    // redirection: once row 0 or row 39 has the focus, asking again moves nothing.
    const Case cases[] = {
        {"by Tab to a row made in the middle", 20, Entry::tab, 0},
        {"by Tab to the first row", 0, Entry::tab, std::nullopt},
        {"by Backtab to a row made in the middle", 20, Entry::backtab, 39},
        {"by Backtab to the last row", 39, Entry::backtab, std::nullopt},
        {"by a click or the walk itself", 20, Entry::other, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.came);
        EXPECT_EQ(rules.entryRow(c.index, c.entry), c.row);
    }
    EXPECT_EQ(walk(0, 0, 300).entryRow(0, Entry::tab), std::nullopt);
}

TEST(ShareListWalkRulesTest, TheFocusedRowInViewElseTheRowAtTheViewportsTopKeepsItsPlace)
{
    struct Case {
        const char* view;
        ShareListWalkRules rules;
        std::optional<int> focused;
        std::optional<int> anchor;
    };
    // The row at the top is the offset divided by 30, rounded down: 450 and 460 both give 15. The
    // viewport at 450 ends at 750, so focused row 20 at 600 is in view and wins, while row 40 at
    // 1200 is not and row 15 is taken. At -120 or 3100 no row lies at the viewport's top, so only
    // a focused row in view can be the anchor.
    const Case cases[] = {
        {"scrolled into the list", walk(100, 450, 300), std::nullopt, 15},
        {"partly past a row", walk(100, 460, 300), std::nullopt, 15},
        {"the focused row in view", walk(100, 450, 300), 20, 20},
        {"the focused row half in view at the bottom", walk(100, 450, 300), 24, 24},
        {"the focused row out of view", walk(100, 450, 300), 40, 15},
        {"the list starting in view", walk(100, -120, 300), std::nullopt, std::nullopt},
        {"the focused row of a list starting in view", walk(100, -120, 300), 2, 2},
        {"the list above the viewport", walk(100, 3100, 300), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        EXPECT_EQ(c.rules.anchorRow(c.focused), c.anchor);
    }
    // The anchor went from row 15 to row 12, so the view has to follow by (12 - 15) * 30 = -90.
    EXPECT_EQ(walk(100, 450, 300).shiftFor(15, 12), -90);
}

// A share that went leaves its part to the row in its place, whatever came or went around it:
// a list replaced whole keeps the focus where it was.
TEST(ShareListWalkRulesTest, ARowWhoseShareWentLeavesItsPartToTheRowInItsPlaceElseTheLast)
{
    struct Case {
        int was, count;
        std::optional<int> kept;
    };
    // The kept row is the smaller of the old index and the last index: 8 of 5 rows gives 4. With
    // no rows there is nothing to keep.
    const Case cases[] = {
        {3, 10, 3},   // another share in its place, as when every share is replaced
        {9, 10, 9},   // the list's last
        {8, 5, 4},    // fewer rows now: the last
        {0, 1, 0},
        {2, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareListWalkRules::keptPlace(c.was, c.count), c.kept) << c.was << " of " << c.count;
}

// The keys of any list move the focus within it: one row, a page of the rows the viewport holds,
// or to either end, and stop there.
TEST(ShareListWalkRulesTest, ArrowsPagesHomeAndEndMoveThroughTheListAndStopAtItsEnds)
{
    using enum ShareListWalkRules::Move;
    // 5000 rows of 30, ten to a page of 300.
    const auto rules = walk(5000, 0, 300);
    struct Case {
        int index;
        ShareListWalkRules::Move move;
        int next;
    };
    // A page is 300 / 30 = 10 rows, so 20 goes to 30 or 10, while 4995 + 10 is held at 4999 and 4
    // - 10 at 0.
    const Case cases[] = {
        {0, down, 1},        {4, up, 3},           {0, up, 0},          {4999, down, 4999},
        {2500, home, 0},     {3, end, 4999},       {20, pageDown, 30},  {4995, pageDown, 4999},
        {20, pageUp, 10},    {4, pageUp, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.rowAfter(c.index, c.move), c.next) << c.index << " by " << int(c.move);
}

}
}
