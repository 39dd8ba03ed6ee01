/*
 * Exercises the rules of the sign-in form without any window. A test builds a form from one set of
 * inputs, feeds it typed text, and reads back what the model kept and what its two callbacks wrote
 * down. Later calls of setInputs play the surrounding screen: a sign-in that starts or ends, a new
 * error, or the step from password to code. Because a full code submits itself, typing alone can
 * add a submission, and the order of password, code and inputs matters in each test.
 */
#include "app/interface/signin/PasswordFormRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrin::interface {
namespace {

using Field = PasswordFormRules::Field;

// A form whose submissions and code-entry reports are written down.
struct Form {
    // The callbacks hold this, so a Form has to stay where it was built: the model of a copy would
    // write into the records of the original.
    explicit Form(PasswordFormRules::Inputs inputs)
        : model(std::move(inputs),
                {.onCodeEntry = [this] { ++codeEntries; },
                 .onSubmit = [this](const std::string& password,
                                    std::optional<std::string> code) { submitted.push_back(password + "|" + code.value_or("-")); }})
    {
    }
    // Declared before the two records, so it is constructed before them. Its constructor must not
    // run a callback, as there would be nothing yet to write to.
    PasswordFormRules model;
    // One entry per submission, as password, bar, code. A submission without a code ends in a
    // dash, so "hunter2|-" differs from one with an empty code, "hunter2|".
    std::vector<std::string> submitted;
    int codeEntries = 0;
};

PasswordFormRules::Inputs codeStep()
{
    return {.label = "Enter the code from your authenticator app", .requiresTotp = true, .loading = false, .error = std::nullopt};
}

TEST(PasswordFormRulesTest, CodeFieldKeepsTheFirstSixDigitsAndAFullCodeSubmitsItself)
{
    struct Case {
        std::string typed;
        std::string kept;
        bool submits;
    };
    // Filtering comes before cutting: "12a3 45-678" loses the letter, the space and the dash,
    // which leaves 12345678, and the first six of these are kept. Digits of other scripts are
    // dropped like letters, and "000000" shows that the code is text whose zeros count.
    const Case cases[] = {
        {"12a3 45-678", "123456", true}, {"1234567", "123456", true}, {"12 3", "123", false},
        {"abc", "", false},              {"١٢٣٤٥٦", "", false},     {"000000", "000000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Form form(codeStep());
        // Set before the code, since a full code with an empty password is not submitted.
        form.model.setPassword("pw");
        EXPECT_EQ(form.model.codeChanged(c.typed), c.kept);
        EXPECT_EQ(form.model.code(), c.kept);
        // Nothing here calls submit, so an entry can only come from codeChanged itself, and the
        // comparison also fails if it submits twice.
        EXPECT_EQ(form.submitted, c.submits ? std::vector<std::string>{"pw|" + c.kept} : std::vector<std::string>{});
    }
}

TEST(PasswordFormRulesTest, SubmitIsRefusedWithoutPasswordWhileLoadingOrWithoutAFullCode)
{
    struct Case {
        const char* name;
        bool requiresTotp;
        bool loading;
        std::string password;
        std::string code;
        std::vector<std::string> submitted;
    };
    // The first row also shows that the spaces around a password belong to it and are sent
    // unchanged.
    const Case cases[] = {
        {"password", false, false, " pw ", "", {" pw |-"}},
        {"empty password", false, false, "", "", {}},
        {"loading", false, true, "pw", "", {}},
        {"code step, five digits", true, false, "pw", "12345", {}},
        {"code step, empty password", true, false, "", "123456", {}},
        {"code step, loading", true, true, "pw", "123456", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is typed with loading off and loading is switched on afterwards, because a form
        // that is loading ignores typed text. Otherwise the loading rows would be refused for
        // their empty fields instead.
        const PasswordFormRules::Inputs typing{
            .label = "Enter your password to connect:", .requiresTotp = c.requiresTotp, .loading = false, .error = std::nullopt};
        Form form(typing);
        form.model.setPassword(c.password);
        form.model.codeChanged(c.code);
        auto shown = typing;
        shown.loading = c.loading;
        form.model.setInputs(shown);
        // In the row "code step, loading" the sixth digit has already submitted the form while it
        // was still editable. Dropping that entry leaves only what the explicit submit adds.
        form.submitted.clear();
        form.model.submit();
        EXPECT_EQ(form.submitted, c.submitted);
    }
}

TEST(PasswordFormRulesTest, KeysTypedWhileTheSignInRunsChangeNeitherThePasswordNorTheCodeSent)
{
    struct Case {
        const char* name;
        bool requiresTotp;
        std::string code;
    };
    const Case cases[] = {{"password step", false, ""}, {"code step", true, "123456"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordFormRules::Inputs inputs{
            .label = "Enter your password to connect:", .requiresTotp = c.requiresTotp, .loading = false, .error = std::nullopt};
        Form form(inputs);
        form.model.setPassword("hunter2");
        form.model.codeChanged(c.code);
        inputs.loading = true;
        form.model.setInputs(inputs);
        EXPECT_FALSE(form.model.editable());

        form.model.setPassword("hunter212");
        // The answer is the code that was kept, not the text passed in, so a caller can put its
        // text field back to it.
        EXPECT_EQ(form.model.codeChanged("654321"), c.code);
        EXPECT_EQ(form.model.password(), "hunter2");
        EXPECT_EQ(form.model.code(), c.code);

        // The answer came: the next attempt is the user's to change.
        inputs.loading = false;
        form.model.setInputs(inputs);
        EXPECT_TRUE(form.model.editable());
        form.model.setPassword("hunter3");
        EXPECT_EQ(form.model.password(), "hunter3");
    }
    // The code typed after the password was sent is not submitted with it either.
    PasswordFormRules::Inputs password{
        .label = "Enter your password to connect:", .requiresTotp = false, .loading = false, .error = std::nullopt};
    Form form(password);
    form.model.setPassword("hunter2");
    form.model.submit();
    password.loading = true;
    form.model.setInputs(password);
    form.model.setPassword("hunter212");
    // These inputs have loading off, so they end the lock and open the code step at once. The
    // password is still "hunter2", as "hunter212" arrived during the lock.
    form.model.setInputs(codeStep());
    form.model.codeChanged("123456");
    EXPECT_EQ(form.submitted, (std::vector<std::string>{"hunter2|-", "hunter2|123456"}));
}

TEST(PasswordFormRulesTest, CurrentBoxFollowsTheCodeWhileItHasFocus)
{
    Form form(codeStep());
    EXPECT_EQ(form.model.focusedField(), Field::twoFactor);
    EXPECT_EQ(form.model.currentBox(), 0);
    form.model.codeChanged("123");
    // Boxes count from 0, so after three digits the current one is box 3, where the fourth digit
    // goes.
    EXPECT_EQ(form.model.currentBox(), 3);
    form.model.codeChanged("123456");
    // Six digits would give box 6, which does not exist, so the index stays at the last box, 5.
    EXPECT_EQ(form.model.currentBox(), 5);
    form.model.setFocusedField(Field::none);
    EXPECT_EQ(form.model.currentBox(), std::nullopt);
}

TEST(PasswordFormRulesTest, ANewErrorOfTheCodeStepEmptiesAndFocusesTheCodeAndTheNextDigitReportsEntry)
{
    auto inputs = codeStep();
    inputs.error = "Invalid code";
    Form form(inputs);
    form.model.setPassword("pw");
    form.model.codeChanged("12");
    // Passes the same error text again. Only a change of the error empties the code, so repeating
    // the inputs during typing costs the user nothing.
    form.model.setInputs(inputs);
    EXPECT_EQ(form.model.code(), "12") << "the error the form was made with is not new";
    EXPECT_EQ(form.codeEntries, 1);

    // Moves the focus away first, so that finding it on the code afterwards can only be the work
    // of the new error.
    form.model.setFocusedField(Field::none);
    inputs.error = "Code expired";
    form.model.setInputs(inputs);
    EXPECT_EQ(form.model.code(), "");
    EXPECT_EQ(form.model.focusedField(), Field::twoFactor);
    form.model.codeChanged("7");
    EXPECT_EQ(form.codeEntries, 2);

    inputs.error.reset();
    form.model.setInputs(inputs);
    form.model.codeChanged("78");
    EXPECT_EQ(form.codeEntries, 2) << "no error, nothing to report";
}

TEST(PasswordFormRulesTest, PasswordErrorKeepsThePasswordAndTheCodeStepTakesTheFocus)
{
    Form form({.label = "Enter your password to connect:", .requiresTotp = false, .loading = false, .error = std::nullopt});
    EXPECT_EQ(form.model.focusedField(), Field::password);
    form.model.setPassword("secret");
    form.model.toggleShowPassword();
    // Unlike an error of the code step, one of the password step leaves the field as it was,
    // including whether its text is shown.
    form.model.setInputs({.label = "Enter your password to connect:", .requiresTotp = false, .loading = false, .error = "Incorrect password"});
    EXPECT_EQ(form.model.password(), "secret");
    EXPECT_TRUE(form.model.showPassword());
    // The password has to outlive the change of step, because it is submitted again together with
    // the code.
    form.model.setInputs(codeStep());
    EXPECT_EQ(form.model.focusedField(), Field::twoFactor);
    EXPECT_EQ(form.model.password(), "secret");
}

}
}
