#include "app/interface/address/AddressConnectionViewModel.h"
#include "kit/api/requests/Error.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/bridge/SharingDevice.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"
#include "tests/support/ScriptedFileSystem.h"

#include <QAccessible>
#include <QMetaObject>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using R = DeviceReachability;
using C = ConnectionState;
using testing::child;
using testing::listing;

using testing::focusDelay;

class FocusTest : public testing::ShownPanel {
protected:
    // Tab until `name` has the focus.
    void tabTo(const QString& name)
    {
        for (int pressed = 0; pressed < 30 && focusedControl() != name; ++pressed)
            press(Qt::Key_Tab);
        ASSERT_EQ(focusedControl().toStdString(), name.toStdString());
    }
    // Tab until `name` has the focus, then press `key` on it.
    void pressOn(const QString& name, int key = Qt::Key_Return)
    {
        tabTo(name);
        press(key);
    }
    // The state lists `device` in place of the device of the same id.
    void relistDevice(const Device& device)
    {
        auto snapshot = bridge.state;
        for (auto& listed : snapshot.devices)
            if (listed.id == device.id)
                listed = device;
        relist(snapshot);
    }
    // Leaves a device's page by its "All devices": the state would drop a typed-address device.
    void leaveDevicePage()
    {
        bridge.holdsWork = true;
        pressOn(QStringLiteral("All devices"));
        bridge.holdsWork = false;
    }
    QObject* popup() const { return panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")); }
    QString screen() const { return popup()->property("screen").toString(); }
    // What assistive technology reads of the focused control: busy while its work runs.
    bool focusedBusy() const
    {
        auto* node = focused() ? QAccessible::queryAccessibleInterface(focused()) : nullptr;
        return node && node->state().busy;
    }
    QQuickItem* ringOf(QQuickItem& control)
    {
        const auto drawsOwnRing = control.property("drawsFocusRing");
        return drawsOwnRing.isValid() && !drawsOwnRing.toBool() ? child(*panel->contentItem(), "avatarFocusRing")
                                                                : child(control, "focusRing");
    }
    // The focused control is `name`, and its ring shows.
    void expectRingOn(const QString& name)
    {
        ASSERT_EQ(focusedControl().toStdString(), name.toStdString());
        auto* ring = ringOf(*focused());
        ASSERT_TRUE(ring) << name.toStdString() << " has no ring";
        expectRingShown(*ring);
    }
};

// Without a model, a card is titled by the device's name.
Device titled(Device device)
{
    device.model.reset();
    return device;
}

// Each step is a change of screen or sheet, taken from the keyboard alone, and the control of the
// new screen that has the focus after it.
struct Step {
    const char* transition;
    std::function<void()> act;
    QString focused;
};

TEST_F(FocusTest, AfterEveryChangeOfScreenOrSheetAControlOfTheNewOneHasTheFocus)
{
    auto signedOut = titled(testing::device("d1", true, R::online, C::notAuthenticated, true));
    auto connected = titled(testing::device("d2", true, R::online, C::connected, true));
    auto expired = titled(testing::device("d3", true, R::online, C::expired, true));
    const auto toAddress = [&] {
        pressOn(QStringLiteral("Can\u2019t find your Tovrin? Connect by address"));
    };
    const auto openedByAddress = [&] {
        // What the address screen does once the typed address answered as device d2.
        auto* popup = panel->rootObject()->findChild<QObject*>(QStringLiteral("popup"));
        QMetaObject::invokeMethod(popup, "selectFromAddress", Q_ARG(QString, QStringLiteral("d2")));
        settle();
    };
    const auto signedInWithCode = [&] {
        calls.signInReply = testing::failingWith(Tovrind::Error(400, "Missing 2FA code", Tovrind::Error::Kind::server));
        type(QStringLiteral("hunter2"));
        press(Qt::Key_Return);
        wait(focusDelay);
        ASSERT_EQ(focusedControl(), QStringLiteral("codeField"));
        calls.signInReply = testing::heldFor(100ms);
        type(QStringLiteral("123456"));
        // The state has the device signed in before the sign-in call returns.
        auto signedIn = expired;
        signedIn.connection = C::connected;
        relistDevice(signedIn);
        wait(100ms);
    };
    const auto disconnected = [&] {
        calls.disconnectReply = testing::heldFor(100ms);
        pressOn(QStringLiteral("Disconnect"));
        auto disconnecting = connected;
        disconnecting.connection = C::disconnecting;
        relistDevice(disconnecting);
    };
    const auto signedOutAfterDisconnect = [&] {
        auto signedOutAgain = connected;
        signedOutAgain.connection = C::notAuthenticated;
        relistDevice(signedOutAgain);
        wait(100ms);
    };

    calls.accounts = {testing::account("0", "Owner")};
    show(listing({signedOut, connected, expired}));
    const Step steps[] = {
        {"a saved device's page opened from the list", [&] { pressOn(QStringLiteral("Tovrin d1")); }, QStringLiteral("Connect")},
        {"the list after \u201cAll devices\u201d", [&] { leaveDevicePage(); }, QStringLiteral("Tovrin d1")},
        {"the address screen", toAddress, QStringLiteral("addressField")},
        {"the list after the address screen's \u201cAll devices\u201d", [&] { pressOn(QStringLiteral("All devices")); },
         QStringLiteral("Can\u2019t find your Tovrin? Connect by address")},
        {"the device page reached through the address screen", [&] { toAddress(); openedByAddress(); },
         QStringLiteral("Browser Settings")},
        {"browser settings after the gear", [&] { press(Qt::Key_Space); }, QStringLiteral("httpsSwitch")},
        {"the HTTPS alert", [&] { press(Qt::Key_Space); }, QStringLiteral("Use HTTPS Locally")},
        {"the switch after Escape closed the alert", [&] { press(Qt::Key_Escape); }, QStringLiteral("httpsSwitch")},
        {"the alert once more", [&] { press(Qt::Key_Return); }, QStringLiteral("Use HTTPS Locally")},
        {"the switch after Cancel", [&] { pressOn(QStringLiteral("Cancel")); }, QStringLiteral("httpsSwitch")},
        {"the overview after Back", [&] { pressOn(QStringLiteral("Back")); }, QStringLiteral("Browser Settings")},
        {"the page while Disconnect hides", disconnected, QStringLiteral("Browser Settings")},
        {"the signed-out page", signedOutAfterDisconnect, QStringLiteral("Connect")},
        {"the list once more", [&] { leaveDevicePage(); }, QStringLiteral("Tovrin d2")},
        {"an expired device's page", [&] {
             pressOn(QStringLiteral("Tovrin d3"));
             wait(focusDelay);
         }, QStringLiteral("passwordField")},
        {"the signed-in page after the sixth code digit", signedInWithCode, QStringLiteral("Browser Settings")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.transition);
        step.act();
        ASSERT_EQ(focusedControl().toStdString(), step.focused.toStdString());
    }
}

// Each attempt is started by Return and held where it waits for its answer (the state's work,
// the device's reply on the manual clock): the focus stays on what shows the attempt running, and
// a second Return neither leaves nor starts anything.
TEST_F(FocusTest, DuringEveryConnectAttemptTheFocusStaysOnTheBusyControlAndReturnDoesNothing)
{
    struct Attempt {
        const char* started;
        std::function<void()> prepare;
        // The key that starts it: Return, or the code's last digit.
        int key;
        QString focused;  // during the attempt
        QString shownScreen;
        // The attempt is still under way.
        std::function<bool()> runs;
    };
    const auto byAddress = [&](bool fromButton) {
        return [&, fromButton] {
            show(listing({titled(testing::device("d1")), titled(testing::device("d2"))}));
            pressOn(QStringLiteral("Can\u2019t find your Tovrin? Connect by address"));
            type(QStringLiteral("10.0.0.9"));
            // The state's work never answers: the attempt stays under way.
            bridge.holdsWork = true;
            if (fromButton)
                tabTo(QStringLiteral("Connect"));
        };
    };
    const auto addressRuns = [&] {
        auto* address = panel->rootObject()->findChild<AddressConnectionViewModel*>(QStringLiteral("addressConnection"));
        return address && address->connecting() && bridge.held.size() == 1;
    };
    const auto loadRuns = [&] { return calls.cancelled.empty() && calls.log.back() == "listAccounts d1"; };
    const Attempt attempts[] = {
        {"Return in the address field", byAddress(false), Qt::Key_Return, QStringLiteral("Connect"), QStringLiteral("address"), addressRuns},
        {"Return on the address screen's Connect", byAddress(true), Qt::Key_Return, QStringLiteral("Connect"), QStringLiteral("address"),
         addressRuns},
        {"Return on an offline device's Connect", [&] {
             show(listing({testing::detailDevice(R::offline, true, C::notAuthenticated)}));
             ASSERT_EQ(focusedControl(), QStringLiteral("Connect"));
             calls.list = testing::heldFor(1000ms);
         }, Qt::Key_Return, QStringLiteral("signInProgress"), QStringLiteral("detail"), loadRuns},
        {"Return on \u201cTry again\u201d", [&] {
             calls.list = testing::failingWith(std::runtime_error("unreachable"));
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             ASSERT_EQ(focusedControl(), QStringLiteral("Try again"));
             calls.list = testing::heldFor(1000ms);
         }, Qt::Key_Return, QStringLiteral("signInProgress"), QStringLiteral("detail"), loadRuns},
        {"Return in the password field", [&] {
             calls.accounts = {testing::account("0", "Owner")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             wait(focusDelay);
             calls.signInReply = testing::heldFor(1000ms);
             type(QStringLiteral("hunter2"));
         }, Qt::Key_Return, QStringLiteral("passwordField"), QStringLiteral("detail"),
         [&] { return calls.cancelled.empty() && calls.log.back() == "signIn d1 0 [hunter2] -"; }},
        {"the code's sixth digit", [&] {
             calls.accounts = {testing::account("0", "Owner")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             wait(focusDelay);
             calls.signInReply = testing::failingWith(Tovrind::Error(400, "Missing 2FA code", Tovrind::Error::Kind::server));
             type(QStringLiteral("hunter2"));
             press(Qt::Key_Return);
             wait(focusDelay);
             ASSERT_EQ(focusedControl(), QStringLiteral("codeField"));
             calls.signInReply = testing::heldFor(1000ms);
             type(QStringLiteral("12345"));
         }, Qt::Key_6, QStringLiteral("codeField"), QStringLiteral("detail"),
         [&] { return calls.cancelled.empty() && calls.log.back() == "signIn d1 0 [hunter2] 123456"; }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.started);
        attempt.prepare();
        press(attempt.key);
        ASSERT_TRUE(attempt.runs());
        EXPECT_EQ(focusedControl().toStdString(), attempt.focused.toStdString());
        EXPECT_TRUE(focusedBusy());
        const auto made = calls.log.size();
        const auto runs = bridge.runs;
        // Whatever it asks of the state is kept from it: leaving a page would drop its device.
        bridge.holdsWork = true;
        press(Qt::Key_Return);
        EXPECT_EQ(screen().toStdString(), attempt.shownScreen.toStdString());
        EXPECT_TRUE(attempt.runs()) << "the second Return ended the attempt";
        EXPECT_EQ(calls.log.size(), made) << "the second Return made a call";
        EXPECT_EQ(bridge.runs, runs) << "the second Return asked the state";
        EXPECT_EQ(focusedControl().toStdString(), attempt.focused.toStdString());
        bridge.holdsWork = false;
        bridge.held.clear();
        panel.reset();
        settle();
        calls = {};
    }
}

// The field has the focus when the screen opens, and again after a failure; a device that must be
// updated first brings the button that stands where Connect stood.
TEST_F(FocusTest, TheAddressScreensFocusFollowsEveryAnswerOfTheAttempt)
{
    struct Answer {
        const char* kind;
        AddressConnectionRules::Answer answer;
        QString focused;
    };
    const Answer answers[] = {
        {"refused", std::make_exception_ptr(std::runtime_error("unreachable")), QStringLiteral("addressField")},
        {"update required", AppState::AddressOutcome(AppState::AddressUpdateRequired{"old.local"}),
         QStringLiteral("Open Tovrin")},
    };
    show(listing({titled(testing::device("d1")), titled(testing::device("d2"))}));
    pressOn(QStringLiteral("Can\u2019t find your Tovrin? Connect by address"));
    ASSERT_EQ(focusedControl(), QStringLiteral("addressField"));
    auto* address = panel->rootObject()->findChild<AddressConnectionViewModel*>(QStringLiteral("addressConnection"));
    ASSERT_TRUE(address);
    bridge.holdsWork = true;
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.kind);
        press(Qt::Key_Backspace);
        type(QStringLiteral("10.0.0.9"));
        press(Qt::Key_Return);
        ASSERT_EQ(focusedControl(), QStringLiteral("Connect"));
        address->answered(answer.answer);
        settle();
        EXPECT_EQ(focusedControl().toStdString(), answer.focused.toStdString());
        tabTo(QStringLiteral("addressField"));
    }
}

TEST_F(FocusTest, APanelShownAtLaunchOrAgainHasItsFocusOnAControl)
{
    show(listing({titled(testing::device("d1")), titled(testing::device("d2"))}));
    EXPECT_EQ(focusedControl().toStdString(), "Scan network") << "the list's first control";
    showAgain();
    EXPECT_EQ(focusedControl().toStdString(), "Scan network");
}

// The launch shows the panel while the first search runs, when the list has nothing yet that
// could take the focus; its first control takes it as soon as the search ends.
TEST_F(FocusTest, APanelShownDuringTheFirstSearchFocusesTheListsFirstControlOnceItShows)
{
    auto searching = listing({});
    searching.initialDiscoveryInProgress = true;
    show(searching);
    relist(listing({}));
    // At the frame that shows the list's button, which the window system's clock brings.
    EXPECT_TRUE(testing::eventually([&] { return focusedControl() == QStringLiteral("Scan network"); }))
        << focusedControl().toStdString();
}

TEST_F(FocusTest, TheStorageAlertOpensOnItsButtonAndGivesTheFocusBack)
{
    auto snapshot = listing({titled(testing::device("d1")), titled(testing::device("d2"))});
    show(snapshot);
    pressOn(QStringLiteral("Tovrin d2"), Qt::Key_Down);
    ASSERT_EQ(focusedControl(), QStringLiteral("Tovrin d2"));
    snapshot.configStorageIssue = Config::StorageIssue::unreadable;
    relist(snapshot);
    ASSERT_TRUE(panel->hasSheet());
    EXPECT_EQ(focusedControl(), QStringLiteral("OK"));
    // Clearing the issue is the state's.
    bridge.holdsWork = true;
    press(Qt::Key_Return);
    EXPECT_FALSE(panel->hasSheet());
    EXPECT_EQ(focusedControl(), QStringLiteral("Tovrin d2"));
}

// The ring shows wherever the keyboard last moved or used the focus, though the focus came back
// with the window, or stayed on a control while its work ran.
TEST_F(FocusTest, TheRingShowsWhileTheFocusIsTheKeyboards)
{
    struct Case {
        const char* situation;
        std::function<void()> act;
        QString focused;
    };
    const auto launchedAgain = [&] {
        show(listing({testing::detailDevice(R::online, true, C::notAuthenticated)}));
        expectRingOn(QStringLiteral("Connect"));
        showAgain();
    };
    const auto remounted = [&] {
        auto snapshot = testing::sharingDevice(1);
        auto shares = snapshot.devices[0].shares.items();
        auto& share = shares[0];
        share.status = MountStatus::mounted;
        share.mountPath = "/run/user/1000/gvfs/media";
        snapshot.devices[0].shares = shares;
        // Still mounted when the row is opened, or it would reconnect instead.
        const auto fileSystem = std::make_shared<tovrin::testing::ScriptedFileSystem>();
        fileSystem->setMountTable(std::vector<std::string>{*share.mountPath});
        platform::netfs::replaceSystemFileSystem(fileSystem);
        show(snapshot);
        pressOn(QString::fromStdString("Open " + testing::shareName(0) + " in the file manager"));
        platform::netfs::replaceSystemFileSystem(nullptr);
        for (const auto status : {MountStatus::mounting, MountStatus::mounted}) {
            share.status = status;
            snapshot.devices[0].shares = shares;
            relist(snapshot);
        }
    };
    const auto scanned = [&] {
        auto snapshot = listing({});
        show(snapshot);
        // The rescan itself is the state's.
        bridge.holdsWork = true;
        pressOn(QStringLiteral("Scan network"));
        bridge.holdsWork = false;
        snapshot.scanning = true;
        relist(snapshot);
        expectRingOn(QStringLiteral("Scanning\u2026"));
        snapshot.scanning = false;
        relist(snapshot);
    };
    const Case cases[] = {
        {"a second launch shows the panel with its focus", launchedAgain, QStringLiteral("Connect")},
        {"Return on a share row that remounts", remounted,
         QString::fromStdString("Open " + testing::shareName(0) + " in the file manager")},
        {"Return on \u201cScan network\u201d, once the scan ended", scanned, QStringLiteral("Scan network")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        c.act();
        expectRingOn(c.focused);
        panel.reset();
        settle();
    }
}

// Rings are drawn at full strength over rows that are dimmed, and stand out 3:1 everywhere.
TEST_F(FocusTest, EveryRingStandsOutFromWhatItLiesOn)
{
    auto shown = testing::detailDevice(R::online, true, C::connected);
    shown.host = "10.0.0.5";
    shown.connectionHost = "10.0.0.5";
    shown.addresses = {"10.0.0.5", "10.0.0.6"};
    calls.unavailableHosts = {"10.0.0.6"};
    show(listing({shown}));
    tabTo(QStringLiteral("Open 10.0.0.5 in your browser"));
    for (const auto* name : {"Open 10.0.0.5 in your browser", "Copy address 10.0.0.5", "Open 10.0.0.6 in your browser",
                              "Copy address 10.0.0.6"}) {
        SCOPED_TRACE(name);
        expectRingOn(QString::fromUtf8(name));
        press(Qt::Key_Tab);
    }
}

TEST_F(FocusTest, ArrowKeysWalkTheCardsOfTheListAndTheAvatarsOfThePicker)
{
    std::vector<Device> devices;
    for (int index = 1; index <= 21; ++index)
        devices.push_back(titled(testing::device("d" + std::to_string(index), false, R::online, C::notAuthenticated, true)));
    show(listing(devices));
    pressOn(QStringLiteral("Tovrin d1"), Qt::Key_Down);
    for (int index = 2; index <= 21; ++index) {
        expectRingOn(QString::fromStdString("Tovrin d" + std::to_string(index)));
        press(Qt::Key_Down);
    }
    expectRingOn(QStringLiteral("Tovrin d21"));  // the list's end
    press(Qt::Key_Up);
    expectRingOn(QStringLiteral("Tovrin d20"));

    // The strip reads Bea, Owner, Ann: the owner in the middle.
    calls.accounts = {testing::account("0", "Owner"), testing::account("1", "Ann"), testing::account("2", "Bea")};
    panel.reset();
    show(listing({testing::detailDevice(R::online, false, C::notAuthenticated)}));
    pressOn(QStringLiteral("Connect"));
    wait(focusDelay);
    pressOn(QStringLiteral("Owner"), Qt::Key_Right);
    expectRingOn(QStringLiteral("Ann"));
    press(Qt::Key_Right);
    expectRingOn(QStringLiteral("Ann"));  // the strip's end
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    expectRingOn(QStringLiteral("Bea"));
}

}
}
