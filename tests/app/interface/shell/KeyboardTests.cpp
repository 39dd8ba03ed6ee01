/*
 * Drives the panel by key presses, with a few pointer presses, and checks which control holds the
 * focus, whether its ring is drawn and what the keys set off. A test builds a device listing,
 * shows it, then walks from the control that has the focus at the start, so each step depends on
 * where the last one left it. Effects are read from recorders the fixture holds: `calls` logs
 * sign-ins and `desktop` keeps the addresses opened. Where the panel moves the focus after a
 * delay, the test waits `focusDelay` before it looks or types.
 */
#include "kit/api/requests/Error.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/SharingDevice.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"
#include "tests/support/ScriptedFileSystem.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QQuickItem>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using R = DeviceReachability;
using C = ConnectionState;

using testing::focusDelay;

using testing::child;
using testing::listing;

// Adds one step to the shown panel: move the focus by a single key and prove both where it landed
// and that the user can see it. Chained calls therefore spell out an exact tab order, since an
// extra stop between two names fails the second call.
class KeyboardTest : public testing::ShownPanel {
protected:
    // Tab once more, and the focus is on `name` with its ring drawn.
    void tabTo(const QString& name, int key = Qt::Key_Tab)
    {
        // Backtab is sent with Shift held, as a real keyboard produces it.
        press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        // A failed ASSERT here returns from this helper alone; the calling test carries on with
        // its next line.
        ASSERT_EQ(focusedName().toStdString(), name.toStdString());
        auto* control = focused();
        // An avatar's ring is drawn over the picker's lens, not inside the avatar.
        const auto drawsOwnRing = control->property("drawsFocusRing");
        // Only a control that has the property and sets it to false gets its ring looked up from
        // the window's content. One without the property yields an invalid QVariant, which would
        // also read as false, so validity is tested first.
        auto* ring = drawsOwnRing.isValid() && !drawsOwnRing.toBool() ? child(*panel->contentItem(), "avatarFocusRing")
                                                                        : child(*control, "focusRing");
        ASSERT_TRUE(ring) << name.toStdString() << " has no ring";
        expectRingShown(*ring);
    }
};

TEST_F(KeyboardTest, TabWalksTheListInReadingOrderAndTheListKeepsTheFocusedCardInView)
{
    // Enough cards to overflow the 480 high list, so that reaching the later ones needs scrolling.
    std::vector<Device> devices;
    for (int index = 1; index <= 21; ++index) {
        auto listedDevice = testing::device("d" + std::to_string(index), false, R::online, C::notAuthenticated, true);
        // With no model set, the card goes by the device's name, which is what the expected order
        // below is built from.
        listedDevice.model.reset();
        devices.push_back(listedDevice);
    }
    auto snapshot = listing(devices);
    // Adds one more stop after the 21 cards, "Update to connect".
    snapshot.updateRequiredDevices = {{"old.local"}};
    show(snapshot);
    auto* cards = child(*panel->contentItem(), "cards");
    ASSERT_TRUE(cards);
    // Taken in scene coordinates, as the cards' own rectangles are below, so the two compare
    // directly however far the list has scrolled.
    const QRectF view = cards->mapRectToScene(QRectF(0, 0, cards->width(), cards->height()));
    EXPECT_EQ(view.height(), 480);

    // The panel opens with its first control focused.
    ASSERT_EQ(focusedName(), QStringLiteral("Scan network"));
    QStringList order;
    for (const auto& device : devices)
        order << QString::fromStdString(device.name);
    // The last entry is the control the walk began on: after 21 cards and two further stops, Tab
    // wraps round to the start.
    order << QStringLiteral("Update to connect") << QStringLiteral("Can\u2019t find your Tovrin? Connect by address")
          << QStringLiteral("Scan network");
    for (const auto& name : order) {
        SCOPED_TRACE(name.toStdString());
        tabTo(name);
        auto* control = focused();
        const QRectF shown = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        // The other stops are not held to the list's bounds. Half a pixel of slack absorbs
        // rounding in the scroll position.
        if (control->objectName() == QLatin1String("deviceCard")) {
            EXPECT_GE(shown.top(), view.top() - 0.5);
            EXPECT_LE(shown.bottom(), view.bottom() + 0.5);
        }
    }

    // Back up the list, and the first card comes back into view.
    for (int index = 0; index < 3; ++index)
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    // The walk ended on "Scan network", so three steps back pass the address link and the update
    // card and land on d21; this fourth one reaches d20.
    tabTo(QStringLiteral("Tovrin d20"), Qt::Key_Backtab);
    // Nineteen steps from d20 end on d1.
    for (int index = 0; index < 19; ++index)
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focusedName(), QStringLiteral("Tovrin d1"));
    EXPECT_GE(focused()->mapToScene(QPointF(0, 0)).y(), view.top() - 0.5);

    // A press of the pointer focuses a button as well, but draws no ring.
    auto* footer = child(*panel->contentItem(), "connectByAddress");
    ASSERT_TRUE(footer);
    pressMouse(*footer, true);
    EXPECT_EQ(focused(), footer);
    expectNoRingShown();
}

TEST_F(KeyboardTest, AKeyboardAloneChoosesTheSecondAccountAndSignsInWithItsCode)
{
    const auto shown = testing::detailDevice(R::online, false, C::notAuthenticated);
    calls.accounts = {testing::account("0", "Owner"), testing::account("1", "Ann")};
    show(listing({shown}));

    // The welcome card of the one new device, opened with Return.
    ASSERT_EQ(focusedName(), QStringLiteral("Scan network"));
    tabTo(QStringLiteral("Connect"));
    press(Qt::Key_Return);
    wait(focusDelay);
    ASSERT_EQ(focusedName(), QStringLiteral("passwordField"));
    expectNoRingShown();

    // The second account is the one right of the owner; Space chooses it.
    tabTo(QStringLiteral("Ann"), Qt::Key_Backtab);
    press(Qt::Key_Space);
    wait(focusDelay);
    ASSERT_EQ(focusedName(), QStringLiteral("passwordField")) << "a fresh form for Ann takes the focus";

    // Refusing the first attempt with this error is what makes the form ask for a code.
    calls.signInReply = testing::failingWith(Tovrind::Error(400, "Missing 2FA code", Tovrind::Error::Kind::server));
    type(QStringLiteral("hunter2"));
    press(Qt::Key_Return);
    wait(focusDelay);
    ASSERT_EQ(focusedName(), QStringLiteral("codeField"));
    // Cleared before the code is typed, because no Return follows: entering the sixth digit has to
    // send the second sign-in by itself.
    calls.signInReply = {};
    type(QStringLiteral("123456"));

    // An entry reads device, account, password, code, with "-" for no code. Exactly one of each
    // shows that the refused attempt was not repeated and that the password was kept for the
    // second.
    EXPECT_EQ(std::ranges::count(calls.log, "signIn d1 1 [hunter2] -"), 1);
    EXPECT_EQ(std::ranges::count(calls.log, "signIn d1 1 [hunter2] 123456"), 1);
}

TEST_F(KeyboardTest, ShowingThePasswordKeepsTheFocusOnTheToggle)
{
    calls.accounts = {testing::account("0", "Owner")};
    show(listing({testing::detailDevice(R::online, true, C::expired)}));
    wait(focusDelay);
    type(QStringLiteral("hunter2"));
    tabTo(QStringLiteral("Show password"));
    // Space and Return alternate, so each key is seen to flip the toggle: on, off, on.
    const struct {
        int key;
        bool shown;  // whether the focused toggle reads as checked after the key
    } presses[] = {{Qt::Key_Space, true}, {Qt::Key_Return, false}, {Qt::Key_Space, true}};
    for (const auto& p : presses) {
        press(p.key);
        wait(focusDelay);
        ASSERT_EQ(focusedName(), QStringLiteral("Show password"));
        auto* toggle = QAccessible::queryAccessibleInterface(focused());
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->state().checked, p.shown);
    }
    // Read from the form itself: a Space that leaked into the field would have lengthened the
    // password.
    auto* form = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"))
                     ->property("passwordForm").value<QObject*>();
    EXPECT_EQ(form->property("password").toString(), QStringLiteral("hunter2")) << "no key reached the field";
}

TEST_F(KeyboardTest, TabReachesEveryAddressRowAndItsCopyButtonAndEnterOpensTheRow)
{
    auto shown = testing::detailDevice(R::online, true, C::connected);
    shown.host = "10.0.0.5";
    shown.connectionHost = "10.0.0.5";
    shown.addresses = {"10.0.0.5", "box.local"};
    show(listing({shown}));

    // The page opens with the focus on its first control.
    ASSERT_EQ(focusedName(), QStringLiteral("Browser Settings"));
    tabTo(QStringLiteral("Open 10.0.0.5 in your browser"));
    tabTo(QStringLiteral("Copy address 10.0.0.5"));
    tabTo(QStringLiteral("Open box.local in your browser"));
    tabTo(QStringLiteral("Copy address box.local"));
    tabTo(QStringLiteral("All devices"));
    tabTo(QStringLiteral("Disconnect"));
    tabTo(QStringLiteral("Forget Device"));
    // The eighth Tab comes back to the first control, which shows the ring of stops is closed and
    // has no others in it.
    tabTo(QStringLiteral("Browser Settings"));
    tabTo(QStringLiteral("Open 10.0.0.5 in your browser"));

    // Qt tells the keypad's Enter from the main Return key, so this covers a different key from
    // the Return pressed in other tests.
    press(Qt::Key_Enter);
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("http://10.0.0.5"))});
}

TEST_F(KeyboardTest, TabReachesAShareRowAndReturnOpensItsFolder)
{
    auto shown = testing::detailDevice(R::online, true, C::connected);
    shown.shares = {{.name = "Media", .path = "/srv/Media", .sharename = "Media",
                     .mountPath = "/run/user/1000/gvfs/media", .status = MountStatus::mounted}};
    auto snapshot = listing({shown});
    snapshot.answers[shown.id].isFileSharingEnabled = true;
    snapshot.answers[shown.id].hasShareList = true;
    // Still mounted when the row is opened, or it would reconnect instead.
    const auto fileSystem = std::make_shared<tovrin::testing::ScriptedFileSystem>();
    // The same path as the share's `mountPath`, so the mount table agrees with the listing.
    fileSystem->setMountTable(std::vector<std::string>{"/run/user/1000/gvfs/media"});
    platform::netfs::replaceSystemFileSystem(fileSystem);
    show(snapshot);

    // Other controls come before the row, so their number is left open; the limit makes a missing
    // row fail the check below instead of looping for ever.
    for (int pressed = 0; pressed < 6 && focusedName() != QStringLiteral("Open Media in the file manager"); ++pressed)
        press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("Open Media in the file manager"));
    expectRingShown(*child(*focused(), "focusRing"));
    press(Qt::Key_Return);
    platform::netfs::replaceSystemFileSystem(nullptr);
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/run/user/1000/gvfs/media"))});
}

// Only the rows in view are made, yet the keyboard meets every row, in order, and each in view.
TEST_F(KeyboardTest, TabWalksEveryRowOfAShareListLongerThanThePanelAndBack)
{
    constexpr int shares = 40;
    show(testing::sharingDevice(shares));
    // Without overflow the rest would pass without any scrolling being tried.
    ASSERT_LT(panel->height(), panel->contentSize().height()) << "the page fits: nothing to scroll";
    const auto row = [](int index) { return QString::fromStdString("Reconnect " + testing::shareName(index)); };

    for (int pressed = 0; pressed < 10 && focusedName() != row(0); ++pressed)
        press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), row(0));
    for (int index = 1; index < shares; ++index)
        tabTo(row(index));
    // One Tab past row 39 leaves the list, so the walk back starts from below it.
    tabTo(QStringLiteral("All devices"));
    for (int index = shares - 1; index >= 0; --index)
        tabTo(row(index), Qt::Key_Backtab);
    // Checked after walking the whole list both ways, so rows made along the way must not pile up
    // to the full 40.
    EXPECT_LT(testing::shareRowsMade(*panel->contentItem()), shares);

    // Scrolled to the end by the wheel, the page's rows are others: Tab from above still comes
    // to the first row, and Backtab from below to the last.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    // Whatever control precedes the first row is noted by name, to be compared after the scroll.
    const auto above = focusedName().toStdString();
    auto* view = child(*panel->contentItem(), "pageScroll")->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(view);
    // Content height less the view's height is the furthest the page scrolls. The view is moved
    // directly, so the focus is not what moves it.
    const auto scrollToEnd = [&] {
        view->setProperty("contentY", view->property("contentHeight").toDouble() - view->height());
        settle();
    };
    scrollToEnd();
    tabTo(row(0));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName().toStdString(), above);
    // Now the opposite case: the page is at its top, with the last row far below the view.
    view->setProperty("contentY", 0);
    settle();
    auto* back = child(*panel->contentItem(), "backButton");
    ASSERT_TRUE(back);
    // The pointer puts the focus below the list without tabbing through the rows, which would
    // scroll them into view and spoil the case.
    pressMouse(*back, true);
    ASSERT_EQ(focusedName(), QStringLiteral("All devices"));
    tabTo(row(shares - 1), Qt::Key_Backtab);
}

// Turning HTTPS on asks first: until the state has the preference, the switch stays off, and what
// assistive technology reads of it never says otherwise, whichever way it was turned.
TEST_F(KeyboardTest, TurningHTTPSOnAsksFirstWhileTheSwitchStaysOff)
{
    show(listing({testing::detailDevice(R::online, true, C::connected)}));
    ASSERT_EQ(focusedName(), QStringLiteral("Browser Settings"));
    press(Qt::Key_Space);
    auto* httpsSwitch = child(*panel->contentItem(), "httpsSwitch");
    ASSERT_TRUE(httpsSwitch);
    ASSERT_EQ(focused(), httpsSwitch);
    const struct {
        const char* turned;
        std::function<void()> turn;
    } ways[] = {
        {"by Space", [&] { press(Qt::Key_Space); }},
        {"by Return", [&] { press(Qt::Key_Return); }},
        {"by a click", [&] { pressMouse(*httpsSwitch, false); }},
    };
    // Each change of the state that assistive technology reads as checked.
    QSignalSpy flips(httpsSwitch, SIGNAL(checkedChanged()));
    for (const auto& way : ways) {
        SCOPED_TRACE(way.turned);
        way.turn();
        ASSERT_TRUE(panel->hasSheet()) << "no confirmation";
        EXPECT_EQ(flips.count(), 0) << "the switch turned on, then off";
        EXPECT_FALSE(httpsSwitch->property("checked").toBool());
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(httpsSwitch)->state().checked);
        // Dismissing the sheet leaves the switch off and focused for the next way.
        press(Qt::Key_Escape);
        ASSERT_FALSE(panel->hasSheet());
    }
}

TEST_F(KeyboardTest, EscapeClosesAnOpenSheetFirstAndThenHidesThePanel)
{
    show(listing({testing::detailDevice(R::online, true, C::connected)}));
    ASSERT_EQ(focusedName(), QStringLiteral("Browser Settings"));
    press(Qt::Key_Space);
    auto* httpsSwitch = child(*panel->contentItem(), "httpsSwitch");
    ASSERT_TRUE(httpsSwitch);
    for (int pressed = 0; pressed < 3 && focused() != httpsSwitch; ++pressed)
        press(Qt::Key_Tab);
    ASSERT_EQ(focused(), httpsSwitch);
    expectRingShown(*child(*httpsSwitch, "focusRing"));
    press(Qt::Key_Return);
    ASSERT_TRUE(panel->hasSheet()) << "turning HTTPS on asks first";

    press(Qt::Key_Escape);
    EXPECT_FALSE(panel->hasSheet());
    EXPECT_TRUE(panel->isVisible()) << "the first Escape is the sheet's";

    // The same key with no sheet open now acts on the panel itself.
    press(Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

}
}
