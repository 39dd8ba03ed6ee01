#include "app/interface/shares/ShareListWalkRules.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovrin::interface {
namespace {

using Span = ShareListWalkRules::Span;
using Entry = ShareListWalkRules::Entry;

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
    for (const auto& c : {Case{0, true, 1}, Case{1, true, 2}, Case{2, true, std::nullopt}, Case{2, false, 1},
                          Case{0, false, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.index) + (c.forward ? " forward" : " back"));
        EXPECT_EQ(rules.rowAfter(c.index, c.forward), c.next);
    }
}

TEST(ShareListWalkRulesTest, FocusFromOutsideLandsOnTheFirstRowForTabAndTheLastForBacktab)
{
    const auto rules = walk(40, 600, 300);
    struct Case {
        const char* came;
        int index;
        Entry entry;
        std::optional<int> row;
    };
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

}
}
