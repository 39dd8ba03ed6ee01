/*
 * Walks one PanelFocusRules object through the situations of a panel and checks the placements
 * that follow returns for each. The object remembers what came before, so the steps are not
 * separate cases: moving or dropping one changes what those below it mean. An empty list means
 * that the focus is left where it is. Where two placements are expected their order counts, the
 * named control before the fallback to the first.
 */
#include "app/interface/focus/PanelFocusRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tovrin::interface {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// PanelFocusRules; in the unnamed one below it would not be found, and a failure would not show
// the placement in this form.
void PrintTo(const PanelFocusRules::Placement& place, std::ostream* out)
{
    *out << '"' << place.name << '"' << (place.orFirst ? " or the first" : "");
}

namespace {

using Places = std::vector<PanelFocusRules::Placement>;

// The panel's life as a walk of situations, each with where the focus goes after it.
TEST(PanelFocusRulesTest, TheScreensChoiceTakesTheFocusWhenItComesAndWhenTheFocusedControlGoesASheetsOnlyWhileItIsOpen)
{
    struct Step {
        const char* what;
        PanelFocusRules::Situation now;
        Places places;
    };
    // The screen and its choice; whether the panel has the keyboard, a sheet is open and has the
    // focus, and a control has it; and which control had it last.
    enum Sheet { none, open, focused };
    const auto at = [](std::uint64_t screen, std::string target, bool active, Sheet sheet, bool focused,
                       std::string last) {
        // The bool parameter hides the enumerator of the same name, hence Sheet::focused. A
        // focused sheet counts as open too: it gives true for both sheet fields, while open gives
        // true and then false.
        return PanelFocusRules::Situation{screen, std::move(target), active, sheet != none, sheet == Sheet::focused,
                                          focused, std::move(last)};
    };
    const Places toSheet = {{PanelFocusRules::sheetDefault, false}};
    // A choice waits while the panel is without the keyboard: screen 1 comes in the first step,
    // but its placement is due only in the third. A new screen number asks for a placement even if
    // the target already has the focus, as in the last step, from 2 to 3.
    const Step steps[] = {
        {"the list is made while the panel is hidden", at(1, "", false, none, false, ""), {}},
        {"it is shown, without the keyboard yet", at(1, "", false, none, false, ""), {}},
        {"it has the keyboard: the list's first control", at(1, "", true, none, false, ""), {{"", true}}},
        {"the focus is there", at(1, "", true, none, true, ""), {}},
        {"the user tabs to a card", at(1, "", true, none, true, "device:d1"), {}},
        {"the card is made anew on a change of the list", at(1, "", true, none, false, "device:d1"),
         {{"device:d1", false}, {"", true}}},
        {"the card's page", at(2, "connect", true, none, false, "device:d1"), {{"connect", true}}},
        {"Connect has it", at(2, "connect", true, none, true, "connect"), {}},
        {"the page shows the sign-in: its choice moves", at(2, "signInProgress", true, none, false, "connect"),
         {{"signInProgress", true}}},
        {"the progress has it", at(2, "signInProgress", true, none, true, "signInProgress"), {}},
        {"an alert is asked for", at(2, "signInProgress", true, open, true, "signInProgress"), toSheet},
        {"it opens, its popup focused", at(2, "signInProgress", true, open, false, "signInProgress"), toSheet},
        {"its button has it", at(2, "signInProgress", true, focused, true, "sheetDefault"), {}},
        {"it closes and nothing has the focus", at(2, "signInProgress", true, none, false, "sheetDefault"),
         {{"signInProgress", false}, {"signInProgress", true}}},
        {"the opener has it", at(2, "signInProgress", true, none, true, "signInProgress"), {}},
        {"another opens", at(2, "signInProgress", true, open, true, "signInProgress"), toSheet},
        {"the form comes while it is open", at(2, "password", true, focused, true, "sheetDefault"), {}},
        {"it closes: the choice made meanwhile", at(2, "password", true, none, false, "sheetDefault"),
         {{"password", true}}},
        {"the password has it", at(2, "password", true, none, true, "password"), {}},
        {"an unnamed control had it and hides", at(2, "password", true, none, false, ""), {{"password", true}}},
        {"the panel loses the keyboard", at(2, "password", false, none, false, "password"), {}},
        {"and has it again with the focus kept", at(2, "password", true, none, true, "password"), {}},
        {"the same choice on a screen made anew", at(3, "password", true, none, true, "password"), {{"password", true}}},
    };
    PanelFocusRules rules;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(rules.follow(step.now), step.places);
    }
}

}
}
