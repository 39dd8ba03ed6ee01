#include "app/interface/focus/PanelFocusRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tovrin::interface {

void PrintTo(const PanelFocusRules::Placement& place, std::ostream* out)
{
    *out << '"' << place.name << '"' << (place.orFirst ? " or the first" : "");
}

namespace {

using Places = std::vector<PanelFocusRules::Placement>;

// The panel's life as a walk of situations, each with where the focus goes after it.
TEST(PanelFocusRulesTest, TheScreensChoiceTakesTheFocusWhenItComesAndWhenTheFocusedControlGoes)
{
    struct Step {
        const char* what;
        PanelFocusRules::Situation now;
        Places places;
    };
    // Screen, its choice, whether the panel may move the focus, whether a control has it, and
    // which control had it last.
    const auto at = [](std::uint64_t screen, std::string target, bool allowed, bool focused, std::string last) {
        return PanelFocusRules::Situation{screen, std::move(target), allowed, focused, std::move(last)};
    };
    const Step steps[] = {
        {"the list is made while the panel is hidden", at(1, "", false, false, ""), {}},
        {"it is shown, without the keyboard yet", at(1, "", false, false, ""), {}},
        {"it has the keyboard: the list's first control", at(1, "", true, false, ""), {{"", true}}},
        {"the focus is there", at(1, "", true, true, ""), {}},
        {"the user tabs to a card", at(1, "", true, true, "device:d1"), {}},
        {"the card is made anew on a change of the list", at(1, "", true, false, "device:d1"),
         {{"device:d1", false}, {"", true}}},
        {"the card's page", at(2, "connect", true, false, "device:d1"), {{"connect", true}}},
        {"Connect has it", at(2, "connect", true, true, "connect"), {}},
        {"the page shows the sign-in: its choice moves", at(2, "signInProgress", true, false, "connect"),
         {{"signInProgress", true}}},
        {"the progress has it", at(2, "signInProgress", true, true, "signInProgress"), {}},
        {"a sheet opens over it", at(2, "signInProgress", false, true, ""), {}},
        {"the form comes while the sheet is open", at(2, "password", false, true, ""), {}},
        {"the sheet closes: the choice made meanwhile", at(2, "password", true, false, ""), {{"password", true}}},
        {"the password has it", at(2, "password", true, true, "password"), {}},
        {"an unnamed control had it and hides", at(2, "password", true, false, ""), {{"password", true}}},
        {"the panel loses the keyboard", at(2, "password", false, false, "password"), {}},
        {"and has it again with the focus kept", at(2, "password", true, true, "password"), {}},
        {"the same choice on a screen made anew", at(3, "password", true, true, "password"), {{"password", true}}},
    };
    PanelFocusRules rules;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(rules.follow(step.now), step.places);
    }
}

}
}
