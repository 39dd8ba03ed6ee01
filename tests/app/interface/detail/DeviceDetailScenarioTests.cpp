/*
 * Runs the device page against the real application state and a simulated device, from loading the
 * accounts to a stored login. `open` starts with a saved device, probes it online and only then
 * makes the page, so the accounts load by themselves. After that `settleUntil` drives the loop and
 * passes changed state to the page, which is how a finished sign-in reaches its content. The tests
 * choose an account, submit a password or code, and compare the page with the state.
 */
#include "app/interface/detail/DeviceDetailCalls.h"
#include "app/interface/detail/DeviceDetailRules.h"

#include "tests/app/interface/access/AccessBridge.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/state/AppStateAccountsTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace tovrin::interface {
namespace {

using Content = DeviceDetailRules::Content;
using Section = AccountSignIn::Section;

// The device page over the real state and the application's own calls: the accounts come from
// the simulated device, the sign-in goes through the state and ends in a stored login.
class DeviceDetailScenarioTest : public tovrin::testing::AppStateAccountsTest {
protected:
    // Adds a third account, the only one added here and the one whose sign-in needs a code besides
    // the password.
    DeviceDetailScenarioTest() { accounts.add({"9", "Cy", "pw", "123456"}); }

    // Opens the page of the saved device once a probe found it online, and waits for its accounts.
    DeviceDetailRules& open()
    {
        startSaved();
        bridge.state = state;
        // The probe has to finish and its result be copied before the page is made, or the page
        // would open on a device not yet known to be online and load no accounts.
        tovrin::testing::runToEnd(loop, state->probe({tovrin.deviceId}, false));
        bridge.copyState();
        EXPECT_EQ(listed()->reachability, DeviceReachability::online);
        // The callback that leaves the page only counts, so a test can tell that the page wanted
        // to go.
        model.emplace(bridge, DeviceDetailCalls::current(), tovrin.deviceId, [this] { ++backs; }, [] {});
        model->appear();
        // The wait also ends when the load fails, so a test that needs the accounts checks
        // `accountError` itself.
        EXPECT_TRUE(settleUntil([&] { return !signIn().loadingAccounts(); }));
        return *model;
    }

    // Runs the state's loop, handing the page every new snapshot as the application's bridge
    // does, until `done` holds; the simulated device answers on a thread of its own.
    bool settleUntil(const std::function<bool()>& done)
    {
        // Each round copies the state, tells the page only if the snapshot differs, and then asks
        // `done`, which therefore sees a page that is up to date. The page may not exist yet,
        // hence the check on `model`.
        return tovrin::testing::runUntil(loop, [&] {
            const auto before = bridge.current;
            bridge.copyState();
            if (model && bridge.current != before)
                model->snapshotChanged();
            return done();
        });
    }

    // Gives the first device of the page's snapshot, or null for an empty list. Callers use it
    // without a check, so it fits only while the saved device is listed.
    const Device* listed() const
    {
        const auto& devices = bridge.current.devices;
        return devices.empty() ? nullptr : &devices.front();
    }

    AccountSignIn& signIn() { return model->signIn(); }
    PasswordFormRules& form() { return testing::shownForm(signIn()); }

    // An unknown id selects nothing and fails the assertion. That ends only this helper, not the
    // test that called it.
    void choose(const std::string& userId)
    {
        for (const auto& account : signIn().accounts())
            if (account.userId == userId)
                signIn().selectAccount(account);
        ASSERT_EQ(signIn().selectedUserId(), userId);
    }

    // Types the password, presses Return and waits for the device's answer.
    void submit(const std::string& password)
    {
        form().setPassword(password);
        form().submit();
        // Must hold before waiting: if the submit had started nothing, the wait below would end at
        // once and look like an answer.
        ASSERT_TRUE(signIn().loading());
        ASSERT_TRUE(settleUntil([&] { return !signIn().loading(); }));
    }

    // Waits on the device list and not on the form, as the page's content follows the listed
    // connection.
    bool connectedOnPage() { return settleUntil([&] { return listed()->connection == ConnectionState::connected; }); }

    // `model` is built on `bridge` and declared after it, so it is destroyed first.
    testing::AccessBridge bridge{loop};
    std::optional<DeviceDetailRules> model;
    int backs = 0;
};

TEST_F(DeviceDetailScenarioTest, TheDevicesAccountsLoadAndTheChosenOneSignsIn)
{
    open();
    EXPECT_EQ(model->content(), Content::signedOutButtons);
    ASSERT_EQ(signIn().accountError(), std::nullopt);
    std::vector<std::string> names;
    for (const auto& account : signIn().accounts())
        names.push_back(account.userId + " " + account.name);
    // Compares ids, names and order, so a change in how the device's list is taken over shows
    // here.
    EXPECT_EQ(names, (std::vector<std::string>{"7 Ada", "8 Bo", "9 Cy"}));
    EXPECT_TRUE(signIn().showsPicker());

    model->connect();
    EXPECT_EQ(model->content(), Content::signIn);
    choose("8");
    // The name stands between direction isolates, so that a name written right to left leaves the
    // rest of the label in order.
    EXPECT_EQ(form().inputs().label, "Enter the password for \u2068Bo\u2069:");
    submit("hunter2");
    EXPECT_EQ(signIn().error(), std::nullopt);
    // The sign-in's answer and the device being listed as connected are two events; `submit`
    // waited for the first only.
    ASSERT_TRUE(connectedOnPage());
    EXPECT_EQ(model->content(), Content::signedInOverview);
    EXPECT_FALSE(model->showPasswordForm());
    // The state remembers which account signed in last, by its id.
    EXPECT_EQ(bridge.current.answersFor(tovrin.deviceId).lastAccountId, "8");
    EXPECT_EQ(backs, 0);
}

TEST_F(DeviceDetailScenarioTest, AWrongPasswordShowsTheDevicesTextAndKeepsWhatWasTyped)
{
    open();
    model->connect();
    choose("7");
    submit("not the secret");
    // The device's own text is shown unchanged, both on the sign-in and in the form.
    EXPECT_EQ(signIn().error(), "Invalid credentials");
    EXPECT_EQ(form().inputs().error, "Invalid credentials");
    EXPECT_EQ(form().password(), "not the secret");
    EXPECT_EQ(signIn().selectedUserId(), "7");
    EXPECT_EQ(model->content(), Content::signIn);
    // A refused password must leave the stored connection as it was.
    EXPECT_EQ(listed()->connection, ConnectionState::notAuthenticated);

    // Tries again in the same form with the right password; the old error has to go with the
    // success.
    form().setPassword("secret");
    form().submit();
    ASSERT_TRUE(connectedOnPage());
    EXPECT_EQ(signIn().error(), std::nullopt);
}

TEST_F(DeviceDetailScenarioTest, AnAccountWithTwoFactorAsksForTheCodeWhoseSixthDigitSignsIn)
{
    open();
    model->connect();
    choose("9");
    submit("pw");
    // A right password without its code is a next step and not a failure: the form turns to the
    // code, takes the focus there and shows no error.
    EXPECT_TRUE(signIn().requires2fa());
    EXPECT_EQ(signIn().error(), std::nullopt);
    EXPECT_TRUE(form().inputs().requiresTotp);
    EXPECT_EQ(form().inputs().label, "Enter the code from your authenticator app");
    EXPECT_EQ(form().focusedField(), PasswordFormRules::Field::twoFactor);
    EXPECT_EQ(listed()->connection, ConnectionState::notAuthenticated);

    // Only a full code of six digits submits by itself, so the fifth digit must not start a
    // sign-in.
    form().codeChanged("12345");
    EXPECT_FALSE(signIn().loading()) << "five digits wait for the sixth";
    form().codeChanged("123456");
    EXPECT_TRUE(signIn().loading());
    ASSERT_TRUE(connectedOnPage());
    // Once the device is connected the form is out of its code step, so a later sign-in starts
    // with the password.
    EXPECT_FALSE(signIn().requires2fa());
    EXPECT_EQ(bridge.current.answersFor(tovrin.deviceId).lastAccountId, "9");
}

}
}
