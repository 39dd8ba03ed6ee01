#pragma once

#include <span>
#include <vector>

namespace tovrin::interface {

// The role a caller declares for a button of a panel's dialog.
enum class DialogButtonRole { accept, reject, other };

// What one button of a dialog does when clicked.
struct DialogButtonAction {
    bool accepts;
    // Takes the focus as the dialog opens: the one Return presses.
    bool isDefault;
    friend bool operator==(const DialogButtonAction&, const DialogButtonAction&) = default;
};

// The buttons' actions, in their order: a rejecting button rejects and every other accepts; the
// first accepting one is the default, and a dialog without one has none.
std::vector<DialogButtonAction> dialogButtonActions(std::span<const DialogButtonRole> roles);

}
