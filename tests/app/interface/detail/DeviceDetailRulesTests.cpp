/*
 * Checks the logic behind a device's page without loading a screen: the content it picks, where
 * the focus goes, its header and footer, and what its actions and account loads do. A test puts
 * scripted replies into `calls`, opens the page on a device, then feeds it later device states
 * with `relist` or by changing the bridge's state itself. Replies are set before the action that
 * uses them, and a held one is let through by advancing the bridge's clock. Outcomes are read from
 * `model`, `signIn()`, the `backs` counter and the recorded calls.
 */
#include "app/state/OrchestrationErrors.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/detail/DetailFixtures.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using testing::DetailTest;
using testing::detailDevice;
using Content = DeviceDetailRules::Content;
using Footer = DeviceDetailRules::FooterConnection;
using R = DeviceReachability;
using C = ConnectionState;

// What the user did on the page before it is looked at.
enum class Before { nothing, connect, connectWhileOffline, openSettings, signInFromNewDevice };

// Adds to the shared fixture the one step that brings a page into the situation a table row names.
class DeviceDetailRulesTest : public DetailTest {
protected:
    // Opens the page for `device`, plays the user's step and settles, so that the caller can check
    // the page at once. The new-device sign-in takes its own path, because there `device` is what
    // the list shows after the submit, not what the page was opened on.
    void prepare(const Device& device, Before before)
    {
        if (before == Before::signInFromNewDevice) {
            // The sign-in of a new device saves it and marks it connecting while it runs.
            calls.signInReply = testing::heldFor(1s);
            // Opening on a device that is not saved yet matters: the connecting device listed
            // afterwards must belong to the form submitted here, not to a sign-in started
            // elsewhere.
            open(testing::onlineNew);
            submit("secret");
            relist(device);
            return;
        }
        // The step comes after opening because it acts on the model that opening makes.
        open(device);
        if (before == Before::connect)
            model->connect();
        if (before == Before::connectWhileOffline)
            model->connectWhileOffline();
        if (before == Before::openSettings)
            model->openBrowserSettings();
        // Settling does not let a reply held for a second through, which is why rows with a held
        // load still find the page in progress.
        bridge.settle();
    }
};

// One table covers the choice of content, the label over the password and the offer to connect to
// an offline device, since the three must agree for the same state.
TEST_F(DeviceDetailRulesTest, ContentIsChosenByReachabilitySavedConnectionAndWhatTheUserAsked)
{
    // Shared by the saved-device rows. A device that is not saved gets a wording of its own,
    // spelled out in its two rows.
    const std::string connect = "Enter your password to connect:";
    const std::string expired = "Your login session has expired. Enter your password to reconnect:";
    // `offlineConnect` defaults to false, so a row that expects the offer must say so; only the
    // offline, signed-out one does.
    struct Case {
        const char* name;
        Device device;
        Before before;
        Content content;
        std::string label;
        bool offlineConnect = false;
    };
    // Several rows differ in one input to pin down what decides. "connecting elsewhere" and
    // "connecting from here" list the same device, yet only the page that submitted the password
    // keeps its form. An open settings page wins over an unverified device. An expired login
    // brings the form by itself while online, but offline it has to be asked for.
    const Case cases[] = {
        {"unverified", detailDevice(R::unverified, true, C::notAuthenticated), Before::nothing, Content::progress, ""},
        {"settings page first", detailDevice(R::unverified, true, C::connected), Before::openSettings,
         Content::browserSettings, ""},
        {"signed in", detailDevice(R::online, true, C::connected), Before::nothing, Content::signedInOverview, ""},
        {"disconnecting", detailDevice(R::online, true, C::disconnecting), Before::nothing, Content::signedInOverview, ""},
        {"connecting elsewhere", detailDevice(R::online, true, C::connecting), Before::nothing,
         Content::signedInOverview, ""},
        {"connecting from here", detailDevice(R::online, true, C::connecting), Before::signInFromNewDevice,
         Content::signIn, connect},
        {"signed out", detailDevice(R::online, true, C::notAuthenticated), Before::nothing, Content::signedOutButtons, ""},
        {"signed out, Connect", detailDevice(R::online, true, C::notAuthenticated), Before::connect, Content::signIn,
         connect},
        {"signed in, form asked", detailDevice(R::online, true, C::connected), Before::connect, Content::signIn, connect},
        {"expired", detailDevice(R::online, true, C::expired), Before::nothing, Content::signIn, expired},
        {"expired, Connect", detailDevice(R::online, true, C::expired), Before::connect, Content::signIn, expired},
        {"new, onboarded", detailDevice(R::online, false, C::notAuthenticated, true), Before::nothing, Content::signIn,
         "Enter your tovrinOS password to connect:"},
        {"new, onboarded unknown", detailDevice(R::online, false, C::notAuthenticated, std::nullopt), Before::nothing,
         Content::signIn, "Enter your tovrinOS password to connect:"},
        {"new, not set up", detailDevice(R::online, false, C::notAuthenticated, false), Before::nothing,
         Content::setupPrompt, ""},
        {"offline, signed out", detailDevice(R::offline, true, C::notAuthenticated), Before::nothing, Content::offline,
         "", true},
        {"offline, expired", detailDevice(R::offline, true, C::expired), Before::nothing, Content::offline, ""},
        {"offline, connected", detailDevice(R::offline, true, C::connected), Before::nothing, Content::offline, ""},
        {"offline, new", detailDevice(R::offline, false, C::notAuthenticated), Before::nothing, Content::offline, ""},
        {"offline, Connect", detailDevice(R::offline, true, C::notAuthenticated), Before::connectWhileOffline,
         Content::signIn, connect},
        {"offline, expired, form asked", detailDevice(R::offline, true, C::expired), Before::connect, Content::signIn,
         expired},
    };
    // Content without a sign-in form expects an empty label, so the label is compared in each row
    // and not just in those that show the form.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.device, c.before);
        EXPECT_EQ(model->content(), c.content);
        EXPECT_EQ(model->signInLabel(), c.label);
        EXPECT_EQ(model->offersOfflineConnect(), c.offlineConnect);
        // Destroys this row's page before the next row lists another device, so that the old page
        // cannot react to it.
        model.reset();
    }
}

// The control that takes the focus is the one the content is for; an empty name leaves it to the
// page's first control.
TEST_F(DeviceDetailRulesTest, TheFocusGoesToWhatTheContentIsFor)
{
    // The two flags pick the reply to the account load. If both were set, the failure would win.
    struct Case {
        const char* name;
        Device device;
        Before before;
        std::string target;
        bool loadFails = false;
        bool loadHeld = false;
    };
    // The offline rows follow the offer in the content table: signed out has a Connect button to
    // focus, expired has none and falls to "back". "accounts loading" needs no user step, because
    // a new online device starts its load on opening.
    const Case cases[] = {
        {"signed in", detailDevice(R::online, true, C::connected), Before::nothing, "browserSettings"},
        {"settings page", detailDevice(R::online, true, C::connected), Before::openSettings, "httpsSwitch"},
        {"signed out", detailDevice(R::online, true, C::notAuthenticated), Before::nothing, "connect"},
        {"signed out, Connect", detailDevice(R::online, true, C::notAuthenticated), Before::connect, "password"},
        {"expired", detailDevice(R::online, true, C::expired), Before::nothing, "password"},
        {"accounts not loaded", detailDevice(R::online, false, C::notAuthenticated), Before::nothing, "tryAgain", true},
        {"unverified", detailDevice(R::unverified, true, C::notAuthenticated), Before::nothing, "back"},
        {"offline, signed out", detailDevice(R::offline, true, C::notAuthenticated), Before::nothing, "connect"},
        // The progress that stands where Connect stood keeps the focus while the accounts load.
        {"offline, Connect", detailDevice(R::offline, true, C::notAuthenticated), Before::connectWhileOffline,
         "signInProgress", false, true},
        {"accounts loading", detailDevice(R::online, false, C::notAuthenticated), Before::nothing, "signInProgress",
         false, true},
        {"offline, expired", detailDevice(R::offline, true, C::expired), Before::nothing, "back"},
        {"new, not set up", detailDevice(R::online, false, C::notAuthenticated, false), Before::nothing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each row, since `calls` lives through the whole loop and a failing or held
        // reply would otherwise carry over. It must precede `prepare`, because opening an online
        // device already asks for the accounts.
        calls.list = c.loadFails  ? testing::failingWith(std::runtime_error("refused"))
                     : c.loadHeld ? testing::heldFor(1s)
                                  : testing::Reply{};
        prepare(c.device, c.before);
        EXPECT_EQ(model->focusTarget(), c.target);
        model.reset();
    }
}

// Covers the parts of the header that derive from the device's own fields: icon size, title split
// into lead and tail, and the label for how it is reached.
TEST_F(DeviceDetailRulesTest, HeaderShowsTheModelTheUserAndHowAConnectedDeviceIsReached)
{
    // The title is split because the user's name and the model are separate pieces. Without a user
    // name the whole title is the lead and the tail stays empty.
    struct Case {
        std::optional<std::string> model;
        std::optional<std::string> userName;
        C connection;
        std::optional<std::string> connectionHost;
        DeviceDetailRules::IconSize icon;
        std::string lead, tail;
        std::optional<std::string> secondary;
    };
    // The larger icon goes with "Tovrin Torsk" anywhere in the model text, whatever its case. A
    // user name is wrapped in the isolates U+2068 and U+2069, so its writing direction cannot
    // disturb the rest; the second row's U+202E and line break are dropped. Without a model the
    // name comes from the id, here "Tovrin d1". The first and last rows have the same host, but
    // the last is still connecting and so gets no secondary label.
    const Case cases[] = {
        {"Tovrin Torsk", "Ann", C::connected, "100.101.102.103", {80, 57}, "\u2068Ann\u2069\u2019s ", "Tovrin Torsk",
         "Tailscale"},
        {"Tovrin Kelpa", "\u202EAnn\n", C::connected, std::nullopt, {62, 46}, "\u2068Ann\u2069\u2019s ",
         "Tovrin Kelpa", std::nullopt},
        {"my TOVRIN TORSK 2", std::nullopt, C::connected, "tovrin.local", {80, 57}, "my TOVRIN TORSK 2", "",
         "Local network"},
        {"Tovrin Kelpa", std::nullopt, C::connected, "192.168.1.20", {62, 46}, "Tovrin Kelpa", "", "Local network"},
        {std::nullopt, "Ann", C::connected, std::nullopt, {62, 46}, "\u2068Ann\u2069\u2019s ", "Tovrin d1", std::nullopt},
        {std::nullopt, std::nullopt, C::connecting, "100.101.102.103", {62, 46}, "Tovrin d1", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Rows have no name here, so the expected title identifies them.
        SCOPED_TRACE(c.lead + c.tail);
        // The device starts as online and saved; only the fields the header reads are then
        // replaced, including by nullopt.
        auto device = detailDevice(R::online, true, c.connection);
        device.model = c.model;
        device.userName = c.userName;
        device.connectionHost = c.connectionHost;
        open(device);
        EXPECT_EQ(model->iconSize(), c.icon);
        EXPECT_EQ(model->titleLead(), c.lead);
        EXPECT_EQ(model->titleTail(), c.tail);
        EXPECT_EQ(model->statusSecondaryLabel(), c.secondary);
    }
}

// The footer and the content share the job of offering device actions, so this table goes wrong if
// one changes without the other.
TEST_F(DeviceDetailRulesTest, FooterOffersTheDeviceActionsOnlyWhereTheContentDoesNot)
{
    struct Case {
        const char* name;
        Device device;
        Before before;
        std::string back;
        bool actions;
        Footer connection;
    };
    // The two signed-out rows show the rule: the signed-out buttons leave the footer without
    // actions, and once Connect swaps them for the form the footer offers them. The settings page
    // drops the actions too but keeps its disconnect control, and it alone says "Back".
    const Case cases[] = {
        {"settings page", detailDevice(R::online, true, C::connected), Before::openSettings, "Back", false,
         Footer::disconnect},
        {"connected", detailDevice(R::online, true, C::connected), Before::nothing, "All devices", true,
         Footer::disconnect},
        {"disconnecting", detailDevice(R::online, true, C::disconnecting), Before::nothing, "All devices", true,
         Footer::disconnecting},
        {"signed out", detailDevice(R::online, true, C::notAuthenticated), Before::nothing, "All devices", false,
         Footer::none},
        {"signed out, Connect", detailDevice(R::online, true, C::notAuthenticated), Before::connect, "All devices",
         true, Footer::none},
        {"unverified", detailDevice(R::unverified, true, C::notAuthenticated), Before::nothing, "All devices", true,
         Footer::none},
        {"offline", detailDevice(R::offline, true, C::notAuthenticated), Before::nothing, "All devices", true,
         Footer::none},
        {"new", detailDevice(R::online, false, C::notAuthenticated), Before::nothing, "All devices", false,
         Footer::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.device, c.before);
        EXPECT_EQ(model->backLabel(), c.back);
        EXPECT_EQ(model->showsDeviceActions(), c.actions);
        EXPECT_EQ(model->footerConnection(), c.connection);
        model.reset();
    }
}

// Follows an error through its life: it appears on failure, outlasts a new device state and goes
// when the next action starts.
TEST_F(DeviceDetailRulesTest, FailedDisconnectShowsItsTextUntilTheNextAction)
{
    open(testing::onlineConnected);
    // ShareUnmountError has a text of its own, which tells the user what to close before trying
    // again.
    calls.disconnectReply = testing::failingWith(ShareUnmountError());
    model->disconnectDevice();
    bridge.settle();
    EXPECT_EQ(model->actionError(), "Some shared folders couldn\u2019t be disconnected. Close any files open from this "
                                    "Tovrin, then try again.");
    // A new snapshot, even one that takes the device offline, must not wipe a message the user may
    // not have read yet.
    relist(detailDevice(R::offline, true, C::connected));
    EXPECT_TRUE(model->actionError());

    // Held for a second so that the next check falls between the start of the action and its
    // answer. The old error has to be gone by then, not just after the success.
    calls.disconnectReply = testing::heldFor(1s);
    model->disconnectDevice();
    EXPECT_EQ(model->actionError(), std::nullopt);
    bridge.advance(1s);
    EXPECT_EQ(model->actionError(), std::nullopt);
    // Both attempts reached the device, and neither a failed nor a successful disconnect leaves
    // the page.
    EXPECT_EQ(count("disconnect d1"), 2u);
    EXPECT_EQ(backs, 0);
}

// The device is never taken off the list here, so the one step back can only come from the call's
// success.
TEST_F(DeviceDetailRulesTest, ForgetLeavesThePageOnSuccessEvenWhileTheDeviceIsStillListed)
{
    open(testing::onlineConnected);
    model->forgetDevice();
    bridge.settle();
    EXPECT_EQ(count("forget d1"), 1u);
    EXPECT_EQ(backs, 1);
}

TEST_F(DeviceDetailRulesTest, FailedForgetStaysAndShowsTheDevicesMessage)
{
    open(testing::onlineConnected);
    // The error holds two texts. The message is meant for the user; the last one is for the log
    // and must not appear on the page.
    calls.forgetReply = testing::failingWith(Tovrind::Error(500, "The device is busy", Tovrind::Error::Kind::server,
                                                            "note for the log"));
    model->forgetDevice();
    bridge.settle();
    EXPECT_EQ(model->actionError(), "The device is busy");
    EXPECT_EQ(backs, 0);
}

// Runs the same sign-in twice, left once by forgetting the device and once by going back; both
// must cancel it and leave the page exactly once.
TEST_F(DeviceDetailRulesTest, ForgetAndBackStopTheSignInWithoutShowingWhatItAnswers)
{
    for (bool viaForget : {true, false}) {
        SCOPED_TRACE(viaForget ? "forget" : "back");
        // The counter and the cancelled calls belong to the fixture, so the second round would
        // otherwise count the first one's.
        backs = 0;
        calls.cancelled.clear();
        // The refusal is due after a second, later than the user's step, so an answer that still
        // got through would show up as an error.
        calls.signInReply = testing::failingWith(Tovrind::Error(401, "Wrong password", Tovrind::Error::Kind::server), 1s);
        open(testing::onlineNew);
        submit("secret");
        // Without a sign-in under way there would be nothing to stop, and the checks below would
        // pass for the wrong reason.
        ASSERT_TRUE(signIn().loading());
        viaForget ? model->forgetDevice() : model->goBack();
        EXPECT_FALSE(signIn().loading());
        // Passes the moment the refusal was due, so the missing error is not just a matter of
        // looking too early.
        bridge.advance(1s);
        // Comparing the whole list also rules out that a second call was cancelled along the way.
        EXPECT_EQ(calls.cancelled, std::vector<std::string>{"signIn d1 0 [secret] -"});
        EXPECT_EQ(signIn().error(), std::nullopt);
        EXPECT_FALSE(signIn().loading());
        EXPECT_EQ(backs, 1);
    }
}

TEST_F(DeviceDetailRulesTest, BackFromTheSettingsPageReturnsToTheOverviewOnly)
{
    open(testing::onlineConnected);
    model->openBrowserSettings();
    // The first step back only closes the settings page, so the page's owner is not told to leave.
    model->goBack();
    EXPECT_EQ(model->page(), DeviceDetailRules::Page::overview);
    EXPECT_EQ(backs, 0);
    // A new device state must not bring the settings page back. The next step back then starts
    // from the overview and does leave.
    relist(testing::onlineSignedOut);
    EXPECT_EQ(model->page(), DeviceDetailRules::Page::overview);
    model->goBack();
    EXPECT_EQ(backs, 1);
}

TEST_F(DeviceDetailRulesTest, PageWhoseDeviceLeftTheListLeavesAndShowsNothing)
{
    open(testing::onlineConnected);
    // The list is emptied by hand and the page told of it, since `relist` would list a device
    // again.
    bridge.state.devices.clear();
    model->snapshotChanged();
    EXPECT_EQ(model->content(), Content::none);
    EXPECT_EQ(backs, 1);
    auto other = testing::onlineConnected;
    // The trailing space makes this a different id. Ids are compared exactly, so the page does not
    // take this device for its own and asks to leave a second time.
    other.id = "d1 ";
    bridge.state.devices = {other};
    model->snapshotChanged();
    EXPECT_EQ(backs, 2);
}

TEST_F(DeviceDetailRulesTest, AccountsLoadOnlyForAnOnlineDeviceThatIsSetUp)
{
    struct Case {
        Device device;
        bool loads;
    };
    // An unknown set-up state counts as set up; only an explicit false holds the load back. An
    // offline or unverified device is not asked, even when it is saved.
    const Case cases[] = {
        {detailDevice(R::online, false, C::notAuthenticated, true), true},
        {detailDevice(R::online, false, C::notAuthenticated, std::nullopt), true},
        {detailDevice(R::online, true, C::connected), true},
        {detailDevice(R::online, false, C::notAuthenticated, false), false},
        {detailDevice(R::offline, true, C::notAuthenticated), false},
        {detailDevice(R::unverified, true, C::notAuthenticated), false},
    };
    for (const auto& c : cases) {
        // Starts the count from zero for each row, as the log is shared by the loop.
        calls.log.clear();
        open(c.device);
        EXPECT_EQ(count("listAccounts d1"), c.loads ? 1u : 0u);
    }
}

// Each load is counted against one changed field. `moved` keeps its earlier changes, so the third
// load is due to the set-up state alone.
TEST_F(DeviceDetailRulesTest, AccountLoadStartsAgainOnlyWhenHostReachabilityOrSetUpChange)
{
    open(testing::onlineSignedOut);
    // Going from signed out to connected changes none of the fields that matter, so the accounts
    // already loaded stay.
    relist(testing::onlineConnected);
    EXPECT_EQ(count("listAccounts d1"), 1u);
    auto moved = testing::onlineConnected;
    moved.host = "tovrin-2.local";
    relist(moved);
    EXPECT_EQ(count("listAccounts d1"), 2u);
    moved.onboarded = std::nullopt;
    relist(moved);
    EXPECT_EQ(count("listAccounts d1"), 3u);
}

TEST_F(DeviceDetailRulesTest, ReachabilityFlappingDuringALoadFailsItThenLoadsAgainByItself)
{
    // Keeps the load under way while the device goes offline and returns.
    calls.list = testing::heldFor(1s);
    open(testing::onlineSignedOut);
    relist(detailDevice(R::offline, true, C::notAuthenticated));
    EXPECT_EQ(calls.cancelled, std::vector<std::string>{"listAccounts d1"});
    EXPECT_EQ(signIn().accountError(), "Couldn\u2019t load accounts.") << "a load cut off fails like any other";
    EXPECT_FALSE(signIn().loadingAccounts());
    // Coming back clears the error right away and starts the second load, without the user
    // pressing anything.
    relist(testing::onlineSignedOut);
    EXPECT_EQ(signIn().accountError(), std::nullopt);
    bridge.advance(1s);
    EXPECT_EQ(count("listAccounts d1"), 2u);
    EXPECT_EQ(signIn().accountError(), std::nullopt);
    EXPECT_FALSE(signIn().loadingAccounts());
    // The restarted load ends like a first one, with the account list filled and an account
    // selected.
    ASSERT_EQ(signIn().accounts().size(), 1u);
    EXPECT_EQ(signIn().selectedUserId(), "0");
}

// Here the user has asked for the form before the load is cut off, so the page stays on sign-in
// and shows the error there instead of turning to the offline content.
TEST_F(DeviceDetailRulesTest, ConnectWhoseFirstLoadTheDeviceCutsOffOffersTryAgain)
{
    calls.list = testing::heldFor(1s);
    open(testing::onlineSignedOut);
    model->connect();
    ASSERT_EQ(signIn().section(), AccountSignIn::Section::progress);
    relist(detailDevice(R::offline, true, C::notAuthenticated));
    EXPECT_EQ(model->content(), Content::signIn);
    EXPECT_EQ(signIn().section(), AccountSignIn::Section::error);
    EXPECT_EQ(signIn().accountError(), "Couldn\u2019t load accounts.");

    // "Try again" asks the offline device, as Connect on the offline page does.
    signIn().retryAccounts();
    // The retry swaps the error for progress at once; the form needs the full second of the held
    // reply.
    EXPECT_EQ(signIn().section(), AccountSignIn::Section::progress);
    bridge.advance(1s);
    EXPECT_EQ(count("listAccounts d1"), 2u);
    EXPECT_EQ(signIn().section(), AccountSignIn::Section::form);
}

TEST_F(DeviceDetailRulesTest, ConnectWhileOfflineLoadsTheAccountsOfTheOfflineDevice)
{
    open(detailDevice(R::offline, true, C::notAuthenticated));
    // Opening the page of an offline device asks for nothing. The one load counted below is due to
    // the user's Connect.
    EXPECT_EQ(count("listAccounts d1"), 0u);
    model->connectWhileOffline();
    bridge.settle();
    EXPECT_EQ(count("listAccounts d1"), 1u);
    EXPECT_EQ(signIn().section(), AccountSignIn::Section::form);
}

TEST_F(DeviceDetailRulesTest, SuccessfulSignInHidesTheFormItWasAskedFrom)
{
    open(testing::onlineSignedOut);
    model->connect();
    submit("secret");
    EXPECT_FALSE(model->showPasswordForm());
    EXPECT_FALSE(signIn().loading());
    // The scripted sign-in does not change the device list, so the device is still signed out
    // there. With the form gone the page falls back to its buttons; the overview needs a snapshot
    // that says connected.
    EXPECT_EQ(model->content(), Content::signedOutButtons);
}

}
}
