#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tovrin::interface {

// The sign-in entry: a password, or six boxes for the authenticator code once the device asked
// for one. It holds what the user typed and where the focus is; its owner decides the caption,
// whether a code is asked for, whether a sign-in runs and which error shows.
class PasswordFormRules {
public:
    enum class Field { none, password, twoFactor };

    struct Inputs {
        std::string label;
        bool requiresTotp = false;
        bool loading = false;
        std::optional<std::string> error;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    struct Actions {
        std::function<void()> onCodeEntry;
        std::function<void(const std::string& password, std::optional<std::string> code)> onSubmit;
    };

    // Focuses the code field when a code is asked for, else the password field.
    PasswordFormRules(Inputs inputs, Actions actions);
    // The password typed into it goes with it.
    ~PasswordFormRules();
    PasswordFormRules(const PasswordFormRules&) = delete;
    PasswordFormRules& operator=(const PasswordFormRules&) = delete;

    // The owner's new state. A changed error (not the first one) while a code is asked for empties
    // the code and focuses it, so that a rejected code can be typed again at once.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // Whether the fields take input: not while a sign-in runs, whose password and code are the
    // ones that were sent.
    bool editable() const { return !inputs_.loading; }
    const std::string& password() const { return password_; }
    // Refused while a sign-in runs.
    void setPassword(std::string password);
    // Empties the password once nothing needs it, its characters overwritten in memory first.
    void clearPassword();
    bool showPassword() const { return showPassword_; }
    void toggleShowPassword() { showPassword_ = !showPassword_; }
    Field focusedField() const { return focusedField_; }
    void setFocusedField(Field field) { focusedField_ = field; }

    const std::string& code() const { return totp_; }
    // Takes the code field's new text: keeps its first six digits and answers them (the view sets
    // the field only when they differ from its text). Typing after an error reports code entry;
    // six digits submit. While a sign-in runs the text is refused and the code sent answered.
    std::string codeChanged(const std::string& raw);
    // The box that is highlighted while the code field has focus, else none.
    std::optional<int> currentBox() const;

    // Refused while a sign-in runs, without a password, or without six digits when a code is asked for.
    void submit();

private:
    Inputs inputs_;
    Actions actions_;
    std::string password_;
    std::string totp_;
    bool showPassword_ = false;
    Field focusedField_;
};

}
