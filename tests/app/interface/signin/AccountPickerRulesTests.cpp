/*
 * Checks the rules behind the strip of accounts: which accounts it holds, in what order, which one
 * is selected or in focus, and how names and ids become captions, initials and gradients. A list
 * first loses what the strip cannot hold, or is narrowed by a find, and is then ordered around the
 * owner. Positions passed to the model are positions in that ordered strip, not in the list as
 * given, so tests look an account up there before tapping it. Choices come back through a callback
 * that records the ids.
 */
#include "app/interface/signin/AccountNames.h"
#include "app/interface/signin/AccountPickerRules.h"
#include "app/interface/signin/AvatarGradient.h"
#include "tests/app/interface/detail/DetailFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tovrin::interface {
namespace {

using testing::account;

std::vector<Tovrind::Account> accounts(const std::vector<std::string>& ids)
{
    std::vector<Tovrind::Account> listed;
    for (const auto& id : ids)
        listed.push_back(account(id, "Name " + id));
    return listed;
}

std::vector<std::string> idsOf(const std::vector<Tovrind::Account>& listed)
{
    std::vector<std::string> ids;
    for (const auto& a : listed)
        ids.push_back(a.userId);
    return ids;
}

// Collects every account the model reports. The callback holds the address of this object, so a
// Picker must stay where it was made. The model is also built before the vector, so it must not
// report during its own construction.
struct Picker {
    Picker(const std::vector<std::string>& ids, std::string selected)
        : model(accounts(ids), std::move(selected), [this](const auto& a) { reported.push_back(a.userId); })
    {
    }
    AccountPickerRules model;
    std::vector<std::string> reported;
};

TEST(AccountPickerRulesTest, OwnerStandsInTheMiddleWithTheOthersAlternatingOutward)
{
    struct Case {
        std::vector<std::string> given, shown;
    };
    // The owner has the id "0". The others go right, left, right and so on in the order given: A
    // right of the owner, B left, C right of A, D left of B, E last on the right. Without an owner
    // the order is left alone.
    const Case cases[] = {
        {{"A", "B", "C", "D", "E", "0"}, {"D", "B", "0", "A", "C", "E"}},
        {{"0", "A", "B"}, {"B", "0", "A"}},
        {{"A", "0"}, {"0", "A"}},
        {{"A", "B"}, {"A", "B"}},
    };
    for (const auto& c : cases) {
        Picker picker(c.given, "");
        EXPECT_EQ(idsOf(picker.model.orderedAccounts()), c.shown);
    }
}

TEST(AccountPickerRulesTest, SelectionCentresTheStripAndTheLensFollowsTheHover)
{
    Picker picker({"0", "A", "B"}, "0");  // B, 0, A
    EXPECT_EQ(picker.model.selectedIndex(), 1u);
    // Avatars are 72 wide and start 84 apart. The selected one has index 1, so the strip begins at
    // 114 - 84 = 30, the avatar at 30 + 84 = 114, and its centre is at 150, the middle of the 300.
    EXPECT_DOUBLE_EQ(picker.model.stripOffset(300), (300 - 72) / 2.0 - 84);
    EXPECT_DOUBLE_EQ(picker.model.lensCenterX(300), 150);
    EXPECT_EQ(picker.model.caption(), "Name");

    picker.model.setHovered(true, "A");
    EXPECT_EQ(picker.model.focusIndex(), 2u);
    EXPECT_DOUBLE_EQ(picker.model.lensCenterX(300), 150 + 84);
    picker.model.setHovered(true, "B");
    // The leave event for A arrives after the pointer has entered B, so it must not clear B's
    // hover. B stands at index 0.
    picker.model.setHovered(false, "A");
    EXPECT_EQ(picker.model.focusIndex(), 0u) << "leaving an avatar keeps a newer hover";
    picker.model.setHovered(false, "B");
    EXPECT_EQ(picker.model.focusIndex(), 1u);
    // An id that is not in the strip gives no hover, and the focus falls back to the selected
    // account.
    picker.model.setHovered(true, "gone");
    EXPECT_EQ(picker.model.focusIndex(), 1u);
}

TEST(AccountPickerRulesTest, ClickOnTheSelectedReportsItElseSelectsClampedAndClearsTheHover)
{
    Picker picker({"A", "B"}, "nobody");
    // An unknown selected id falls back to the first account in the strip.
    EXPECT_EQ(picker.model.selectedIndex(), 0u);
    picker.model.avatarTapped(0);
    EXPECT_EQ(picker.reported, std::vector<std::string>{"A"});
    EXPECT_EQ(picker.model.selectedIndex(), 0u);

    picker.model.setHovered(true, "A");
    picker.model.avatarTapped(1);
    EXPECT_EQ(picker.model.selectedIndex(), 1u);
    EXPECT_EQ(picker.model.focusIndex(), 1u);
    // 9 is clamped to 1 and -3 to 0. B is reported twice, once for the tap and once for this call,
    // because selecting the account that is already selected still reports it.
    picker.model.select(9);
    picker.model.select(-3);
    EXPECT_EQ(picker.reported, (std::vector<std::string>{"A", "B", "B", "A"}));
    EXPECT_EQ(picker.model.accessibilityValue(0), "Selected");
    EXPECT_EQ(picker.model.accessibilityHint(0), "Selected account");
    EXPECT_EQ(picker.model.accessibilityValue(1), "");
    EXPECT_EQ(picker.model.accessibilityHint(1), "Select this account");

    Picker empty({}, "");
    empty.model.select(0);
    EXPECT_TRUE(empty.reported.empty());
    EXPECT_EQ(empty.model.focusedAccount(), nullptr);
    EXPECT_EQ(empty.model.caption(), "");
}

// Accounts "u0", "u1" … "u<count - 1>", with the owner "0" in place of `ownerAt` when it is set.
std::vector<std::string> manyIds(std::size_t count, std::optional<std::size_t> ownerAt = std::nullopt)
{
    std::vector<std::string> ids;
    // An empty optional equals no index, so without `ownerAt` no account gets the owner's id.
    for (std::size_t index = 0; index < count; ++index)
        ids.push_back(index == ownerAt ? "0" : "u" + std::to_string(index));
    return ids;
}

TEST(AccountPickerRulesTest, ALongListIsCutToTheStripsMostKeepingTheSelectedAccountAndTheOwner)
{
    constexpr auto most = AccountPickerRules::maximumShown;
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::string selected;
        std::vector<std::string> kept;  // beyond the first of the list, which are kept in order
        std::string notice;
    };
    const Case cases[] = {
        {"as many as the strip shows", manyIds(most), "u99", {"u99"}, ""},
        {"one more, the last one selected", manyIds(most + 1), "u100", {"u100"}, "Showing 100 of 101 accounts"},
        {"thousands, the owner and the selected far in", manyIds(3200, 2500), "u3000", {"0", "u3000"},
         "Showing 100 of 3200 accounts"},
        {"thousands, the owner selected", manyIds(3200, 3199), "0", {"0"}, "Showing 100 of 3200 accounts"},
        {"thousands, an unknown selected", manyIds(3200), "nobody", {}, "Showing 100 of 3200 accounts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picker picker(c.given, c.selected);
        const auto shown = idsOf(picker.model.orderedAccounts());
        ASSERT_EQ(shown.size(), std::min(c.given.size(), most));
        for (const auto& id : c.kept)
            EXPECT_NE(std::ranges::find(shown, id), shown.end()) << id << " was cut";
        // Each account that must be kept takes one of the hundred places. With "0" and "u3000"
        // kept, the first 98 given, u0 to u97, must still be there.
        for (std::size_t index = 0; index < most - c.kept.size(); ++index)
            EXPECT_NE(std::ranges::find(shown, c.given[index]), shown.end()) << c.given[index] << " was cut";
        EXPECT_EQ(picker.model.cutNotice(), c.notice);
        const auto selected = std::ranges::find(shown, c.selected);
        EXPECT_EQ(picker.model.selectedIndex(), selected == shown.end() ? 0 : std::size_t(selected - shown.begin()));
    }
}

// Names are "Name u<index>": the find reaches every account of a list the strip cannot hold.
TEST(AccountPickerRulesTest, EveryAccountOfALongListIsFoundByNameAndCanBeChosen)
{
    struct Case {
        const char* name;
        std::size_t count;
        std::string query;
        std::string sought;
        std::size_t shown;  // accounts in the strip, the selected "u0" among them
    };
    // The count includes "u0", which stays although it does not match. "u639" matches u639 itself
    // and u6390 to u6399, eleven accounts, so twelve are shown. Case and surrounding spaces do not
    // matter.
    const Case cases[] = {
        {"the hundred-and-first", 101, "name u100", "u100", 2},
        {"the last of thousands, in capitals", 6400, "NAME U6399", "u6399", 2},
        {"a part of the name", 6400, "u639", "u6395", 12},
        {"padded with spaces", 6400, "  u5000 ", "u5000", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picker picker(manyIds(c.count), "u0");
        ASSERT_TRUE(picker.model.offersFind());
        const auto generation = picker.model.stripGeneration();
        picker.model.setQuery(c.query);
        EXPECT_GT(picker.model.stripGeneration(), generation);
        const auto shown = idsOf(picker.model.orderedAccounts());
        EXPECT_EQ(shown.size(), c.shown);
        EXPECT_NE(std::ranges::find(shown, "u0"), shown.end()) << "the selected account stays";
        const auto found = std::ranges::find(shown, c.sought);
        ASSERT_NE(found, shown.end());
        // The tap takes the position in the narrowed strip, which is why the account is looked up
        // there and not in the full list.
        picker.model.avatarTapped(std::size_t(found - shown.begin()));
        EXPECT_EQ(picker.reported, std::vector<std::string>{c.sought});
        EXPECT_EQ(picker.model.orderedAccounts()[picker.model.selectedIndex()].userId, c.sought);
    }

    // A blank find shows the strip as it was cut; a short list offers none.
    Picker many(manyIds(3200), "u0");
    many.model.setQuery("u3199");
    many.model.setQuery("");
    EXPECT_EQ(many.model.orderedAccounts().size(), AccountPickerRules::maximumShown);
    EXPECT_EQ(many.model.cutNotice(), "Showing 100 of 3200 accounts");
    // Exactly the maximum still fits, so no find is offered and a query changes nothing. Applied,
    // "u1" would have left only u1, u10 to u19 and the selected "u0".
    Picker few(manyIds(AccountPickerRules::maximumShown), "u0");
    EXPECT_FALSE(few.model.offersFind());
    few.model.setQuery("u1");
    EXPECT_EQ(few.model.orderedAccounts().size(), AccountPickerRules::maximumShown);
}

TEST(AccountPickerRulesTest, CaptionIsTheFirstNameAndTheDiscCarriesTheFirstCharacter)
{
    struct Case {
        QString name, first, initial;
    };
    // The initial is a whole user-perceived character in upper case, not one code unit: an e with
    // a combining accent keeps the accent, and a family emoji keeps its joined members. A name of
    // spaces alone is returned unchanged but has no initial.
    const Case cases[] = {
        {"  anna maria ", "anna", "A"},
        {"   ", "   ", ""},
        {"", "", ""},
        {"\u00e9mile", "\u00e9mile", "\u00c9"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 Family", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"e\u0301va", "e\u0301va", "E\u0301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(firstName(c.name), c.first);
        EXPECT_EQ(accountInitial(c.name), c.initial);
    }
}

TEST(AccountPickerRulesTest, GradientIndexHashesTheUtf16UnitsWithoutOverflow)
{
    struct Case {
        std::string userId;
        std::size_t index;
    };
    // The values fit a hash that multiplies by 31 and adds each UTF-16 unit, taken modulo 20:
    // "abc" gives 96354, so 14. "polygenelubricants" hashes to -2147483648 in 32 bits, whose
    // absolute value a signed 32-bit integer cannot hold; 2147483648 modulo 20 is 8. The emoji
    // counts as two units, its surrogates.
    const Case cases[] = {
        {"0", 8}, {"abc", 14}, {"polygenelubricants", 8}, {"\u00e9", 13}, {"\U0001F600", 19}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avatarGradientIndex(c.userId), c.index) << c.userId;
    EXPECT_EQ(avatarGradients()[8].stops.size(), 7u);
    EXPECT_EQ(avatarGradients()[19].stops.back().rgb, 0xf7c978u);
}

TEST(AccountPickerRulesTest, GradientEndpointsReachTheCornersOfTheDisc)
{
    struct Case {
        double angle;
        GradientEndpoints expected;
    };
    // Coordinates run from the top left, in parts of the side. Angle 0 points up and angles grow
    // clockwise, so -225 is the same as 135 and runs from the top left corner to the bottom right.
    // The tolerance absorbs the rounding of the trigonometry.
    const Case cases[] = {
        {0, {0.5, 1, 0.5, 0}},
        {90, {0, 0.5, 1, 0.5}},
        {-225, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const auto got = avatarGradientEndpoints(c.angle);
        EXPECT_NEAR(got.startX, c.expected.startX, 1e-9);
        EXPECT_NEAR(got.startY, c.expected.startY, 1e-9);
        EXPECT_NEAR(got.endX, c.expected.endX, 1e-9);
        EXPECT_NEAR(got.endY, c.expected.endY, 1e-9);
    }
}

}
}
