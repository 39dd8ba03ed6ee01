/*
 * Maps button roles to click actions in one pass, index for index.
 */
#include "app/interface/focus/DialogButtonRules.h"

namespace tovrin::interface {

std::vector<DialogButtonAction> dialogButtonActions(std::span<const DialogButtonRole> roles)
{
    std::vector<DialogButtonAction> actions;
    bool defaultGiven = false;
    for (const auto role : roles) {
        // `other` accepts but never becomes the default: for reject, other, accept the third
        // button is it.
        const bool isDefault = role == DialogButtonRole::accept && !defaultGiven;
        defaultGiven = defaultGiven || isDefault;
        actions.push_back({.accepts = role != DialogButtonRole::reject, .isDefault = isDefault});
    }
    return actions;
}

}
