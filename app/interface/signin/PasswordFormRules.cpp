/*
 * Holds the typed password and code between the view's edits and the owner's inputs, and hands
 * them to the owner through onSubmit. Edits are refused while the inputs say loading; submit()
 * checks the same flag, so a sixth digit and an explicit submit share one gate. Results come back
 * through setInputs(), which may also move the focus.
 */
#include "app/interface/signin/PasswordFormRules.h"

#include <algorithm>

#include <string.h>

namespace tovrin::interface {

namespace {

constexpr std::size_t codeLength = 6;

// So that the text stays nowhere in memory once the string lets it go.
void overwrite(std::string& text)
{
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

}

// focusedField_ reads the member inputs_, because the parameter is already moved from; this relies
// on inputs_ being declared first.
PasswordFormRules::PasswordFormRules(Inputs inputs, Actions actions)
    : inputs_(std::move(inputs)), actions_(std::move(actions)),
      focusedField_(inputs_.requiresTotp ? Field::twoFactor : Field::password)
{
}

PasswordFormRules::~PasswordFormRules()
{
    overwrite(password_);
}

void PasswordFormRules::setPassword(std::string password)
{
    if (!editable()) {
        overwrite(password);
        return;
    }
    // Wiped before the assignment, which may release or reuse the old buffer.
    overwrite(password_);
    password_ = std::move(password);
}

void PasswordFormRules::clearPassword()
{
    overwrite(password_);
}

void PasswordFormRules::setInputs(Inputs inputs)
{
    // Both comparisons need the old inputs, so they precede the move. The same error set twice in
    // a row counts as unchanged and leaves the code alone.
    const bool errorChanged = inputs.error != inputs_.error;
    const bool codeFieldAppears = inputs.requiresTotp && !inputs_.requiresTotp;
    inputs_ = std::move(inputs);
    if (errorChanged && inputs_.requiresTotp && inputs_.error) {
        totp_.clear();
        focusedField_ = Field::twoFactor;
    }
    if (codeFieldAppears)
        focusedField_ = Field::twoFactor;
}

std::string PasswordFormRules::codeChanged(const std::string& raw)
{
    if (!editable())
        return totp_;
    std::string digits;
    for (const char c : raw)
        if (c >= '0' && c <= '9' && digits.size() < codeLength)
            digits.push_back(c);
    // Stored before the callbacks, since submit() reads totp_. Raw text "12a34567" gives "123456".
    totp_ = digits;
    if (inputs_.error && !digits.empty())
        actions_.onCodeEntry();
    if (digits.size() == codeLength)
        submit();
    return digits;
}

std::optional<int> PasswordFormRules::currentBox() const
{
    if (focusedField_ != Field::twoFactor)
        return std::nullopt;
    // A zero-based index: two digits highlight box 2, and six stay on box 5.
    return static_cast<int>(std::min(totp_.size(), codeLength - 1));
}

void PasswordFormRules::submit()
{
    if (password_.empty() || inputs_.loading)
        return;
    if (inputs_.requiresTotp && totp_.size() != codeLength)
        return;
    actions_.onSubmit(password_, inputs_.requiresTotp ? std::optional(totp_) : std::nullopt);
}

}
