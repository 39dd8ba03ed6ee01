/*
 * Checks the sign-in section of a device's page, from loading its accounts through choosing one to
 * sending the password and, when asked, a code. Each test scripts the device's replies, opens the
 * page, acts on the form or the picker, and lets the bridge run what was started. The result is
 * read from the section's state and from the log of calls, which shows exactly what was sent. A
 * script must be in place before the action that uses it, and a held reply leaves room to act
 * while a call is still running.
 */
#include "app/state/OrchestrationErrors.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/detail/DetailFixtures.h"

#include <gmock/gmock.h>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using testing::account;
using testing::DetailTest;
using Section = AccountSignIn::Section;

// The last argument is a text that must not reach the user. Tests compare the error shown with
// `message` alone, so they would fail if it leaked into it.
Tovrind::Error deviceError(std::string message)
{
    return Tovrind::Error(400, std::move(message), Tovrind::Error::Kind::server, "for the log only");
}

class AccountSignInTest : public DetailTest {
protected:
    // Signs in with "secret" and is asked for the code.
    void reachCodeStep()
    {
        calls.signInReply = testing::failingWith(deviceError("Missing 2FA code"));
        submit("secret");
    }
    // Sends a code that the device turns down.
    void rejectCode()
    {
        // Needs the code step to be open already. Six digits send themselves, so there is no
        // submit here, only the settle that lets the reply arrive.
        calls.signInReply = testing::failingWith(deviceError("Invalid code"));
        form().codeChanged("111111");
        bridge.settle();
    }
};

TEST_F(AccountSignInTest, EveryFailedLoadIsShownInWordsAndKeepsTheAccountsShown)
{
    struct Case {
        const char* name;
        std::function<void(testing::ScriptedDetailCalls&)> script;
        std::string text;
    };
    const Case cases[] = {
        {"trust", [](auto& c) { c.trust = testing::failingWith(DeviceIdentityUnavailableError()); },
         "Couldn\u2019t load accounts."},
        {"no target", [](auto& c) { c.targets.clear(); }, "Couldn\u2019t load accounts."},
        {"list", [](auto& c) { c.list = testing::failingWith(deviceError("Internal error")); },
         "Couldn\u2019t load accounts."},
        {"empty", [](auto& c) { c.accounts.clear(); }, "No accounts are available on this Tovrin."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the case before had scripted, such as its failing trust or its missing
        // target, so that this case opens with a load that succeeds.
        calls = {};
        calls.accounts = {account("0", "Owner"), account("1", "Ann")};
        open(testing::onlineNew);
        ASSERT_EQ(signIn().section(), Section::form);
        // The failure is scripted only after the first load, so each case starts with two known
        // accounts that a failed reload could lose.
        c.script(calls);
        signIn().retryAccounts();
        EXPECT_TRUE(signIn().loadingAccounts());
        EXPECT_EQ(signIn().section(), Section::form) << "known accounts stay while loading";
        bridge.settle();
        EXPECT_EQ(signIn().accountError(), c.text);
        EXPECT_EQ(signIn().section(), Section::error);
        EXPECT_FALSE(signIn().loadingAccounts());
        // The two accounts stay even in the "empty" case, where the device answered with a list of
        // none.
        EXPECT_EQ(signIn().accounts().size(), 2u);
        signIn().retryAccounts();
        EXPECT_EQ(signIn().accountError(), std::nullopt) << "a new load clears the text";
    }
}

TEST_F(AccountSignInTest, PreselectsTheLastAccountThenTheOwnerThenTheFirst)
{
    struct Case {
        std::vector<std::string> ids;
        std::optional<std::string> last;
        std::string selected;
    };
    // The last account counts only while it is still listed. "5" is not, so {"2", "0"} falls to
    // the owner, and {"2", "1"}, which has no owner, to its first.
    const Case cases[] = {
        {{"1", "0"}, std::nullopt, "0"},
        {{"1", "0"}, "1", "1"},
        {{"2", "1"}, "5", "2"},
        {{"2", "0"}, "5", "0"},
    };
    for (const auto& c : cases) {
        calls.accounts.clear();
        for (const auto& id : c.ids)
            calls.accounts.push_back(account(id, "User " + id));
        bridge.state.answers["d1"].lastAccountId = c.last;
        testing::list(bridge, calls, testing::onlineNew);
        bridge.state.answers["d1"].lastAccountId = c.last;
        // A new model for each case, so that no selection carries over from the one before.
        model.emplace(bridge, calls, "d1", [] {}, [] {});
        model->appear();
        bridge.settle();
        EXPECT_EQ(signIn().selectedUserId(), c.selected);
    }
}

TEST_F(AccountSignInTest, SectionShowsProgressOnlyUntilTheFirstAccountsArrive)
{
    calls.list = testing::heldFor(1s);
    open(testing::onlineNew);
    EXPECT_EQ(signIn().section(), Section::progress);
    bridge.advance(1s);
    EXPECT_EQ(signIn().section(), Section::form);
}

TEST_F(AccountSignInTest, PickerNeedsTwoAccountsAndATargetAndThePromptNamesTheAccount)
{
    calls.accounts = {account("0", "Owner Person"), account("1", "Ann")};
    open(testing::onlineNew);
    EXPECT_TRUE(signIn().showsPicker());
    EXPECT_EQ(form().inputs().label, "Enter the password for \u2068Owner Person\u2069:");

    // Without a target the picker goes, yet the prompt still names the account, since two are
    // still known. Only a list of one brings the general wording further down.
    bridge.state.answers["d1"].target.reset();
    EXPECT_FALSE(signIn().showsPicker());
    EXPECT_EQ(signIn().prompt(), "Enter the password for \u2068Owner Person\u2069:");

    calls.accounts = {account("0", "Owner Person")};
    testing::list(bridge, calls, testing::onlineNew);
    signIn().retryAccounts();
    bridge.settle();
    EXPECT_FALSE(signIn().showsPicker());
    EXPECT_EQ(form().inputs().label, "Enter your tovrinOS password to connect:");
}

TEST_F(AccountSignInTest, AnAccountsNameCanNeitherReverseNorCutThePrompt)
{
    using namespace std::string_literals;
    // The name carries a right-to-left override and a zero byte, and both must be gone from the
    // prompt. The s suffix keeps the zero byte and what follows it, where a plain literal would
    // end.
    calls.accounts = {account("0", "\u202EOwner\0 Person"s), account("1", "Ann")};
    open(testing::onlineNew);
    EXPECT_EQ(signIn().prompt(), "Enter the password for \u2068Owner Person\u2069:");
}

TEST_F(AccountSignInTest, PickerIsMadeAnewWhenTheListOfIdsChangesNotWhenTheirJoinedTextDoesNot)
{
    // Joined with a colon, this list and the next both read "a:b:c", though their ids differ.
    // Comparing joined text would keep a picker made for other accounts, so the ids must be
    // compared one by one.
    calls.accounts = {account("a:b", "A"), account("c", "C")};
    open(testing::onlineNew);
    const auto first = signIn().pickerGeneration();
    calls.accounts = {account("a", "A"), account("b:c", "C")};
    signIn().retryAccounts();
    bridge.settle();
    EXPECT_NE(signIn().pickerGeneration(), first);
    const auto second = signIn().pickerGeneration();
    // Only a name changes here. The ids are the same, so the picker must not be replaced.
    calls.accounts = {account("a", "Renamed"), account("b:c", "C")};
    signIn().retryAccounts();
    bridge.settle();
    EXPECT_EQ(signIn().pickerGeneration(), second);
}

TEST_F(AccountSignInTest, SignInAsksForTheCodeAndSendsItWithThePasswordTypedBefore)
{
    calls.signInReply = testing::failingWith(deviceError("Missing 2FA code"));
    open(testing::onlineNew);
    // The spaces belong to the password. The log below shows it sent untrimmed, and sent again
    // with the code without being typed a second time.
    submit("  secret ");
    EXPECT_TRUE(signIn().requires2fa());
    EXPECT_EQ(signIn().error(), std::nullopt);
    EXPECT_EQ(form().inputs().label, "Enter the code from your authenticator app");
    EXPECT_TRUE(form().inputs().requiresTotp);

    calls.signInReply = {};
    form().codeChanged("123456");
    bridge.settle();
    EXPECT_EQ(calls.log.back(), "signIn d1 0 [  secret ] 123456");
    EXPECT_FALSE(signIn().requires2fa());
    EXPECT_FALSE(signIn().loading());
}

TEST_F(AccountSignInTest, FailedSignInShowsItsTextAndKeepsAccountAndPassword)
{
    struct Case {
        testing::Reply reply;
        std::optional<std::string> text;
    };
    // A cancelled sign-in is no error to the user: it ends the loading and keeps the password, but
    // shows no text.
    const Case cases[] = {
        {testing::failingWith(deviceError("Incorrect password")), "Incorrect password"},
        {testing::failingWith(SessionStorageError()), "Couldn\u2019t securely save your login. Please try again."},
        {testing::failingWith(CancellationError()), std::nullopt},
    };
    for (const auto& c : cases) {
        calls.accounts = {account("0", "Owner"), account("1", "Ann")};
        open(testing::onlineNew);
        // Chooses the account that is not preselected, so that a failure which reset the choice to
        // the owner would show.
        signIn().selectAccount(calls.accounts[1]);
        calls.signInReply = c.reply;
        submit("secret");
        EXPECT_EQ(signIn().error(), c.text);
        EXPECT_EQ(form().inputs().error, c.text);
        EXPECT_FALSE(signIn().loading());
        EXPECT_EQ(signIn().selectedUserId(), "1");
        EXPECT_EQ(form().password(), "secret");
    }
}

TEST_F(AccountSignInTest, SecondSubmitWhileASignInRunsIsIgnored)
{
    calls.signInReply = testing::heldFor(1s);
    open(testing::onlineNew);
    submit("secret");
    // The first sign-in is still held, so this one must be dropped, not queued. Otherwise it would
    // run within the second that follows and raise the count of runs to 3.
    submit("other");
    bridge.advance(1s);
    EXPECT_EQ(count("signIn d1 0 [secret] -"), 1u);
    EXPECT_EQ(bridge.runs, 2) << "one load, one sign-in";
}

TEST_F(AccountSignInTest, PastedCodeIsCleanedAndSignsInOnce)
{
    open(testing::onlineNew);
    reachCodeStep();
    calls.signInReply = testing::heldFor(1s);
    // Everything but digits is removed, which leaves 12345678, and that is cut to the six digits
    // of a code.
    const auto cleaned = form().codeChanged("12a3 45-678");
    EXPECT_EQ(cleaned, "123456");
    // The view sets the field to the cleaned text, which comes back as a change of its own.
    form().codeChanged(cleaned);
    bridge.advance(1s);
    EXPECT_EQ(count("signIn d1 0 [secret] 123456"), 1u);
}

TEST_F(AccountSignInTest, ChoosingAnotherAccountClearsTheCodeStepAndTheErrorAndEmptiesTheForm)
{
    calls.accounts = {account("0", "Owner"), account("1", "Ann")};
    open(testing::onlineNew);
    reachCodeStep();
    rejectCode();
    ASSERT_EQ(signIn().error(), "Invalid code");
    const auto generation = signIn().formGeneration();

    // The strip holds just two accounts, at 0 and 1. An index past the end is clamped to the last,
    // which is Ann.
    signIn().picker()->avatarTapped(2);
    EXPECT_EQ(signIn().selectedUserId(), "1");
    EXPECT_FALSE(signIn().requires2fa());
    EXPECT_EQ(signIn().error(), std::nullopt);
    EXPECT_NE(signIn().formGeneration(), generation);
    EXPECT_EQ(form().password(), "");
    EXPECT_EQ(form().code(), "");
    EXPECT_EQ(form().inputs().label, "Enter the password for \u2068Ann\u2069:");
}

// However long the device's list, each account is reached by its name and signed in to.
TEST_F(AccountSignInTest, AnAccountPastTheStripsHundredIsFoundByNameAndSignedInTo)
{
    struct Case {
        int count;
        std::string sought;
    };
    // 101 is the shortest list the strip cannot hold. The ids run up to one less than the count,
    // so the account sought is the last in each list.
    for (const auto& c : {Case{101, "100"}, Case{6400, "6399"}}) {
        SCOPED_TRACE(c.count);
        calls = {};
        calls.accounts = {account("0", "Owner")};
        for (int index = 1; index < c.count; ++index)
            calls.accounts.push_back(account(std::to_string(index), "Account " + std::to_string(index)));
        open(testing::onlineNew);
        auto& picker = *signIn().picker();
        ASSERT_EQ(picker.orderedAccounts().size(), AccountPickerRules::maximumShown);

        // Without the find, the account sought would be among those cut and could not be tapped.
        // It matches the whole name, whatever its case.
        picker.setQuery("account " + c.sought);
        const auto& shown = picker.orderedAccounts();
        const auto found = std::ranges::find(shown, c.sought, &Tovrind::Account::userId);
        ASSERT_NE(found, shown.end());
        signIn().picker()->avatarTapped(std::size_t(found - shown.begin()));
        ASSERT_EQ(signIn().selectedUserId(), c.sought);
        submit("secret");
        // Just the account and the password matter here, so the code field that ends the log entry
        // is left out.
        EXPECT_THAT(calls.log.back(), ::testing::StartsWith("signIn d1 " + c.sought + " [secret]"));
    }
}

TEST_F(AccountSignInTest, TypingACodeAfterARejectedOneClearsTheError)
{
    open(testing::onlineNew);
    reachCodeStep();
    rejectCode();
    EXPECT_EQ(form().code(), "") << "a rejected code is emptied";
    EXPECT_EQ(form().focusedField(), PasswordFormRules::Field::twoFactor);
    // A single digit is enough. The error goes with the change itself, before anything is sent,
    // which is why no settle is needed.
    form().codeChanged("4");
    EXPECT_EQ(signIn().error(), std::nullopt);
    EXPECT_EQ(form().inputs().error, std::nullopt);
}

}
}
