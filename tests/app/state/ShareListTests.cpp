/*
 * Checks ShareList as a value: withStatus returns a changed list and leaves its source alone,
 * spansDifferingFrom narrows down where two lists differ, and find looks up a share by its
 * sharename.
 */
#include "app/state/ShareList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

ShareList numbered(std::size_t count)
{
    std::vector<Share> shares;
    for (std::size_t index = 0; index < count; ++index) {
        const auto name = "Share " + std::to_string(index);
        shares.push_back({.name = name, .path = "/srv/" + name, .sharename = name, .mountPath = std::nullopt,
                          .status = MountStatus::unmounted});
    }
    return shares;
}

TEST(ShareListTest, AStatusChangeMakesANewListOfTheSameNamesThatDiffersOnlyThere)
{
    const auto listed = numbered(1000);
    // The second call works on the result of the first, so the change at 10 has to survive the one
    // at 700.
    const auto changed = listed.withStatus(10, MountStatus::mounted, "/gvfs/share-10")
                             .withStatus(700, MountStatus::mounting, std::nullopt);

    EXPECT_EQ(listed[10].status, MountStatus::unmounted) << "the old list stays as it was";
    EXPECT_EQ(changed[10].status, MountStatus::mounted);
    EXPECT_EQ(changed[10].mountPath, "/gvfs/share-10");
    EXPECT_EQ(changed[700].status, MountStatus::mounting);
    EXPECT_EQ(changed.find("Share 700"), 700u);
    EXPECT_EQ(changed.find("Share 1000"), std::nullopt);
    EXPECT_TRUE(changed.sameNames(listed));
    EXPECT_NE(changed, listed);

    // Every share outside the spans is the same in both lists, and the spans hold both changes.
    const auto spans = changed.spansDifferingFrom(listed);
    // Spans are half-open: one of {8, 16} would cover 10 but not 16, and its length is 16 - 8 = 8.
    std::size_t spanned = 0;
    for (const auto& [first, end] : spans)
        spanned += end - first;
    // Spans may be wider than the two changed shares, but an answer that simply covered all 1000
    // would fail here.
    EXPECT_LT(spanned, 200u);
    const auto covers = [&](std::size_t index) {
        return std::ranges::any_of(spans, [&](const auto& span) { return span.first <= index && index < span.second; });
    };
    EXPECT_TRUE(covers(10));
    EXPECT_TRUE(covers(700));
    // Together with the two checks above, this shows that the spans miss no difference.
    for (std::size_t index = 0; index < listed.size(); ++index)
        if (!covers(index))
            ASSERT_EQ(changed[index], listed[index]) << index;

    // A change back makes an equal list again, and the copy of a list changes nothing.
    EXPECT_EQ(changed.withStatus(10, MountStatus::unmounted, std::nullopt)
                  .withStatus(700, MountStatus::unmounted, std::nullopt),
              listed);
    // This list is built separately, so equality has to come from the contents and not from shared
    // storage.
    EXPECT_EQ(numbered(1000), listed);
}

TEST(ShareListTest, NamesAreFoundAtTheirFirstPlaceAndARepeatIsKnown)
{
    struct Case {
        const char* name;
        std::vector<std::string> sharenames;
        std::string sought;
        std::optional<std::size_t> found;
        bool repeats;
    };
    // The name "A" at places 0 and 2 is found at 0, and the list reports the repeat. Lookup minds
    // the letter case, so "a" is not found among "A" and "B".
    const Case cases[] = {
        {"empty", {}, "A", std::nullopt, false},
        {"unique", {"A", "B", "C"}, "C", 2, false},
        {"a repeat", {"A", "B", "A"}, "A", 0, true},
        {"absent", {"A", "B"}, "a", std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::vector<Share> shares;
        for (const auto& sharename : c.sharenames)
            shares.push_back({.name = sharename, .path = "", .sharename = sharename, .mountPath = std::nullopt,
                              .status = MountStatus::unmounted});
        const ShareList list(shares);
        EXPECT_EQ(list.find(c.sought), c.found) << c.name;
        EXPECT_EQ(list.repeatsNames(), c.repeats) << c.name;
        EXPECT_EQ(list.items(), shares) << c.name;
    }
}

}
}
