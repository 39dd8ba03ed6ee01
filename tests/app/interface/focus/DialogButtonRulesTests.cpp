/*
 * Gives dialogButtonActions lists of button roles and compares the returned actions place by
 * place, so there has to be one action for each role, in the same order.
 */
#include "app/interface/focus/DialogButtonRules.h"

#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using Role = DialogButtonRole;

TEST(DialogButtonRulesTest, ARejectingButtonRejectsEveryOtherAcceptsAndTheFirstAcceptingOneIsTheDefault)
{
    const DialogButtonAction rejects{.accepts = false, .isDefault = false};
    const DialogButtonAction accepts{.accepts = true, .isDefault = false};
    const DialogButtonAction byDefault{.accepts = true, .isDefault = true};
    const struct {
        const char* name;
        std::vector<Role> roles;
        // The default depends on role and place: two Role::accept buttons give {byDefault,
        // accepts}, while a Role::other button as the one that accepts leaves the dialog without a
        // default.
        std::vector<DialogButtonAction> actions;
    } cases[] = {
        {"a question: Cancel, then the confirmation", {Role::reject, Role::accept}, {rejects, byDefault}},
        {"a notice's one button", {Role::accept}, {byDefault}},
        {"a button of no role accepts, but is no default", {Role::other, Role::reject}, {accepts, rejects}},
        {"two accepting buttons: the first is the default", {Role::accept, Role::accept}, {byDefault, accepts}},
        {"only a way out", {Role::reject}, {rejects}},
        {"no buttons", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogButtonActions(c.roles), c.actions) << c.name;
}

}
}
