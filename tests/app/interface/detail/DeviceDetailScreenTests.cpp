/*
 * Loads the real QML screen of a device page into a window and checks what only shows there:
 * warnings, positions, animation, the avatars made and the password field. `load` does the work
 * for the tests: it lists a device, builds engine, context and screen, runs an optional step and
 * an optional look at the result, then returns the warnings it gathered. Scripted calls are
 * installed globally before a screen is made, so the view model QML creates finds them. Checks on
 * a live screen belong in the callbacks, since the screen is gone when `load` returns.
 */
#include "app/interface/detail/DeviceDetailViewModel.h"
#include "app/interface/signin/AccountAvatarViewModel.h"
#include "app/interface/signin/AccountPickerRules.h"
#include "app/interface/bridge/ViewContext.h"
#include "tests/app/interface/bridge/ManualTimers.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/bridge/Eventually.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using testing::account;
using testing::detailDevice;
using R = DeviceReachability;
using C = ConnectionState;

// Collects every QML warning while it exists.
class WarningCatcher {
public:
    // Keeps the handler it replaces so that the destructor can put it back. Messages caught in
    // between are not passed on to it.
    WarningCatcher() { previous_ = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    // Static because Qt takes a plain function as handler, which has no object to write to. The
    // list outlives the catcher, so each load clears it first.
    static inline QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Drops debug and info messages; warnings and anything graver count.
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(message);
    }
    QtMessageHandler previous_;
};

// Lends the shared fixture's scripted calls to screens created by QML, where a test cannot pass
// them in by hand.
class DeviceDetailScreenTest : public testing::DetailTest {
protected:
    DeviceDetailScreenTest() { DeviceDetailCalls::install(&calls); }
    // The calls die with the fixture, so the global pointer to them has to be withdrawn first.
    ~DeviceDetailScreenTest() override { DeviceDetailCalls::install(nullptr); }

    // Loads the screen for the device and lets it settle; answers its QML warnings. `shown` looks
    // at the loaded screen before it goes.
    QStringList load(const Device& device, const std::function<void(DeviceDetailViewModel&)>& before = {},
                     const std::function<void(QQuickItem& screen, DeviceDetailViewModel&)>& shown = {})
    {
        // Made first and so destroyed last: the engine, window and screen below all live within
        // its reach.
        WarningCatcher catcher;
        WarningCatcher::warnings.clear();
        // The device must be listed before the context and the page exist, so that the page finds
        // it when it gets its id.
        testing::list(bridge, calls, device);
        QQmlEngine engine;
        ViewContext context(bridge, timers);
        context.install(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/DeviceDetailScreen.qml")));
        // Each early return adds its reason to the list, so a screen that cannot be built fails
        // the caller's comparison with an empty text.
        if (component.isError())
            return WarningCatcher::warnings << component.errorString();
        QQuickWindow window;
        // A fixed size gives the layout real widths to work with.
        window.resize(420, 600);
        std::unique_ptr<QObject> screen(component.create());
        if (!screen)
            return WarningCatcher::warnings << component.errorString();
        // As the popup does: the id comes once the screen is made.
        screen->setProperty("deviceId", QString::fromStdString(device.id));
        // Sets only the visual parent, which the screen needs to be drawn in the window; the
        // unique_ptr still owns it.
        qobject_cast<QQuickItem*>(screen.get())->setParentItem(window.contentItem());
        window.show();
        bridge.settle();
        auto* detail = screen->findChild<DeviceDetailViewModel*>(QStringLiteral("deviceDetail"));
        // The rules come into being with the device's id, so their absence means the id did not
        // lead to a page.
        if (!detail || !detail->rules())
            return WarningCatcher::warnings << "no page was made for " + QString::fromStdString(device.id);
        if (before) {
            // The step may change the bridge's state directly, so the page is told of a new
            // snapshot afterwards, whether or not it needs one.
            before(*detail);
            Q_EMIT context.snapshotChanged();
            bridge.settle();
        }
        // Lets queued events run, so that the screen has caught up with the model before it is
        // looked at.
        QCoreApplication::processEvents();
        if (shown)
            shown(*qobject_cast<QQuickItem*>(screen.get()), *detail);
        // Destroyed before the list is copied, so that warnings raised while the screen goes are
        // returned too.
        screen.reset();
        return WarningCatcher::warnings;
    }

    // Loads the page of a new device with three accounts and hands `shown` its picker's strip and
    // lens ring; fails on a QML warning.
    void withPicker(const std::function<void(QQuickItem& screen, QQuickItem& strip, QQuickItem& ring,
                                             DeviceDetailViewModel& detail)>& shown)
    {
        // Three accounts give the picker the order Bo, Owner, Ann with the owner chosen in the
        // middle, which the positions below rely on.
        calls.accounts = {account("0", "Owner"), account("1", "Ann"), account("2", "Bo")};
        const auto warnings = load(detailDevice(R::online, false, C::notAuthenticated), {},
                                   [&](QQuickItem& screen, DeviceDetailViewModel& detail) {
            auto* strip = screen.findChild<QQuickItem*>(QStringLiteral("accountStrip"));
            auto* ring = screen.findChild<QQuickItem*>(QStringLiteral("lensRing"));
            // A failure here leaves only this lambda, so `shown` is not called with a null item.
            ASSERT_TRUE(strip && ring);
            shown(screen, *strip, *ring, detail);
        });
        // Comparing joined text instead of a count puts the warnings themselves into the failure
        // message.
        EXPECT_EQ(warnings.join("\n").toStdString(), "");
    }

    testing::ManualTimers timers;
};

TEST_F(DeviceDetailScreenTest, EveryStateOfThePageLoadsWithoutAWarning)
{
    // Deliberately awkward accounts: one avatar whose bytes are not an image and one name of
    // nothing but spaces. Neither may cause a warning.
    calls.accounts = {account("0", "Owner"), account("1", "Ann Lee", "/api/accounts/ann/avatar/x.webp"),
                      account("2", "   ")};
    calls.avatars["/api/accounts/ann/avatar/x.webp"] = "not an image";
    struct Case {
        const char* name;
        Device device;
        std::function<void(DeviceDetailViewModel&)> before;
    };
    // The steps run on a page that has already loaded. "failed load" thus loads once with success
    // and then retries against a failing reply, and "code step" gets there through a sign-in the
    // device answers by asking for a code.
    const Case cases[] = {
        {"checking", detailDevice(R::unverified, true, C::notAuthenticated), {}},
        {"sign-in with a picker", detailDevice(R::online, false, C::notAuthenticated), {}},
        {"signed out", detailDevice(R::online, true, C::notAuthenticated), {}},
        {"signed in", detailDevice(R::online, true, C::connected), {}},
        {"signed in, sharing files", detailDevice(R::online, true, C::connected),
         [this](DeviceDetailViewModel&) { bridge.state.answers["d1"].isFileSharingEnabled = true; }},
        {"setup", detailDevice(R::online, false, C::notAuthenticated, false), {}},
        {"offline", detailDevice(R::offline, true, C::notAuthenticated), {}},
        {"code step",
         detailDevice(R::online, false, C::notAuthenticated),
         [this](DeviceDetailViewModel& detail) {
             calls.signInReply = testing::failingWith(Tovrind::Error(400, "Missing 2FA code", Tovrind::Error::Kind::server));
             auto* form = detail.rules()->signIn().form();
             form->setPassword("secret");
             form->submit();
         }},
        {"failed load", detailDevice(R::online, false, C::notAuthenticated),
         [this](DeviceDetailViewModel& detail) {
             calls.list = testing::failingWith(Tovrind::Error(500, "down", Tovrind::Error::Kind::server));
             detail.retryAccounts();
         }},
        {"settings page", detailDevice(R::online, true, C::connected),
         [](DeviceDetailViewModel& detail) { detail.openBrowserSettings(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.device, c.before).join("\n").toStdString(), "");
    }
}

// Checks exact positions with no waiting, so an item still gliding to its place fails.
TEST_F(DeviceDetailScreenTest, TheStripAndTheLensTakeTheirFirstPlaceAndEachNewWidthWithoutGliding)
{
    withPicker([](QQuickItem& screen, QQuickItem& strip, QQuickItem& ring, DeviceDetailViewModel& detail) {
        auto* picker = detail.rules()->signIn().picker();
        // The picker's rules give the expected positions for the actual width. They name the lens
        // by its centre, while an item's x is its left edge, so half the ring's width is taken
        // off.
        const auto expectInPlace = [&](const char* when) {
            const double width = strip.parentItem()->width();
            EXPECT_GT(width, 0) << when;
            EXPECT_EQ(strip.x(), picker->stripOffset(width)) << when;
            EXPECT_EQ(ring.x(), picker->lensCenterX(width) - ring.width() / 2) << when;
        };
        expectInPlace("first shown");
        // A new width moves both targets, and they must be reached at once, after a single pass of
        // events.
        screen.setWidth(screen.width() - 40);
        QCoreApplication::processEvents();
        expectInPlace("narrower");
    });
}

TEST_F(DeviceDetailScreenTest, TheStripAndTheLensFollowTheChosenAccount)
{
    withPicker([](QQuickItem&, QQuickItem& strip, QQuickItem& ring, DeviceDetailViewModel& detail) {
        const double width = strip.parentItem()->width();
        auto* picker = detail.rules()->signIn().picker();
        // Bo, Owner, Ann: the owner is chosen first, in the middle.
        ASSERT_EQ(picker->selectedIndex(), 1u);
        // The view model is driven by method name, the way QML calls it, so the path from tap to
        // rules is covered too.
        auto* shownPicker = detail.property("picker").value<QObject*>();
        QMetaObject::invokeMethod(shownPicker, "avatarTapped", Q_ARG(int, 0));
        ASSERT_EQ(picker->selectedIndex(), 0u);
        const double stripX = picker->stripOffset(width);
        // A choice does glide, so the strip is given time and counts as arrived within half a
        // pixel.
        EXPECT_TRUE(testing::eventually([&] { return std::abs(strip.x() - stripX) < 0.5; }))
            << "strip at " << strip.x() << ", not " << stripX;

        // The pointer over Ann, two places right of the chosen Bo.
        QMetaObject::invokeMethod(shownPicker, "setHovered", Q_ARG(bool, true), Q_ARG(QString, "1"));
        // Hovering moves the lens alone; the chosen account, and with it the strip, stays.
        const double ringX = picker->lensCenterX(width) - ring.width() / 2;
        // The chosen Bo sits in the middle at width / 2. Ann is two places of 84 further right,
        // and half of the ring, 50, comes off for its left edge: a width of 400 gives 200 + 168 -
        // 50 = 318.
        ASSERT_EQ(ringX, width / 2 + 2 * 84 - 50);
        EXPECT_TRUE(testing::eventually([&] { return std::abs(ring.x() - ringX) < 0.5; }))
            << "ring at " << ring.x() << ", not " << ringX;
    });
}

// The avatars below `item` in the visual tree: a Repeater's delegates are not its QObject children.
std::vector<QQuickItem*> avatarsBelow(QQuickItem& item)
{
    // Walks the tree depth first and also looks below an avatar it has found, so the result
    // follows the order of the tree and not the position on screen.
    std::vector<QQuickItem*> found;
    for (auto* child : item.childItems()) {
        if (child->objectName() == QLatin1String("avatarButton"))
            found.push_back(child);
        std::ranges::copy(avatarsBelow(*child), std::back_inserter(found));
    }
    return found;
}

TEST_F(DeviceDetailScreenTest, AStripOfThousandsOfAccountsIsCutWithAWordAndAChoiceTellsOnlyTheTwoAvatarsItChanges)
{
    // The ids run from u0 to u3199, far more than the strip may show, so both the cut and the
    // search over the rest come into play.
    calls.accounts.clear();
    for (int index = 0; index < 3200; ++index)
        calls.accounts.push_back(account("u" + std::to_string(index), "Name " + std::to_string(index)));
    const auto warnings = load(detailDevice(R::online, false, C::notAuthenticated), {},
                               [](QQuickItem& screen, DeviceDetailViewModel& detail) {
        const auto avatars = avatarsBelow(screen);
        // Counts the items really built, so avatars made but hidden would be noticed.
        ASSERT_EQ(avatars.size(), AccountPickerRules::maximumShown);
        auto* cut = screen.findChild<QQuickItem*>(QStringLiteral("accountsCut"));
        ASSERT_TRUE(cut);
        EXPECT_TRUE(cut->isVisible());
        EXPECT_EQ(cut->property("text").toString(), QStringLiteral("Showing 100 of 3200 accounts"));

        // A choice is told to the avatar that was chosen and to the one that is, not to every one.
        auto* picker = detail.property("picker").value<QObject*>();
        const auto shown = picker->property("avatars").value<QList<QObject*>>();
        // One counter per shown avatar, kept by position. `receiver` is declared after the
        // counters and so destroyed first, which ends the connections before the counters go.
        std::vector<int> told(std::size_t(shown.size()), 0);
        QObject receiver;
        for (int position = 0; position < shown.size(); ++position)
            QObject::connect(qobject_cast<AccountAvatarViewModel*>(shown[position]),
                             &AccountAvatarViewModel::selectionChanged, &receiver,
                             [&told, position] { ++told[std::size_t(position)]; });
        // Any other shown position would do; seven places on is well apart from the first choice,
        // so the two cannot be mixed up.
        const int before = picker->property("selectedIndex").toInt();
        const int chosen = before + 7;
        QMetaObject::invokeMethod(picker, "avatarTapped", Q_ARG(int, chosen));
        ASSERT_EQ(picker->property("selectedIndex").toInt(), chosen);
        for (int position = 0; position < shown.size(); ++position) {
            SCOPED_TRACE(position);
            // Only the avatar that loses the choice and the one that gains it may signal, each
            // exactly once. With thousands of accounts, telling each avatar would cost work for
            // nothing.
            const bool changed = position == before || position == chosen;
            EXPECT_EQ(told[std::size_t(position)], changed ? 1 : 0);
            EXPECT_EQ(shown[position]->property("selected").toBool(), position == chosen);
            EXPECT_EQ(shown[position]->property("accessibilityHint").toString(),
                      position == chosen ? QStringLiteral("Selected account") : QStringLiteral("Select this account"));
        }

        // The last of the device's list is found by its name: the strip shows it beside the chosen
        // account, and only their avatars are made.
        auto* strip = picker->property("strip").value<QAbstractItemModel*>();
        // Watches the model while the search changes its rows and aborts on an inconsistent
        // change, such as a wrong row count.
        QAbstractItemModelTester tester(strip, QAbstractItemModelTester::FailureReportingMode::Fatal);
        auto* find = screen.findChild<QQuickItem*>(QStringLiteral("accountFind"));
        ASSERT_TRUE(find);
        EXPECT_TRUE(find->isVisible());
        // Taken before the search, as the positions in the strip change with it.
        const auto chosenId = shown[chosen]->property("userId").toString();
        // Written in lower case against "Name 3199", so the search has to ignore case. The match
        // lies beyond the accounts first shown, so it must also look through the whole list.
        picker->setProperty("query", QStringLiteral("name 3199"));
        ASSERT_EQ(strip->rowCount(), 2);
        QStringList ids;
        // The role is looked up by its name, so its number may change freely.
        for (int row = 0; row < strip->rowCount(); ++row)
            ids.append(strip->data(strip->index(row, 0), strip->roleNames().key("avatar")).value<QObject*>()
                           ->property("userId").toString());
        EXPECT_TRUE(ids.contains(QStringLiteral("u3199")) && ids.contains(chosenId)) << ids.join(", ").toStdString();
        // The model has its two rows at once, but the items of the others may take a little longer
        // to go.
        EXPECT_TRUE(testing::eventually([&] { return avatarsBelow(screen).size() == 2; }));
        // An empty search brings the cut strip back at its full length.
        picker->setProperty("query", QString());
        EXPECT_EQ(strip->rowCount(), int(AccountPickerRules::maximumShown));
    });
    EXPECT_EQ(warnings.join("\n").toStdString(), "");
}

// The password form on screen, found anew each time: the page builds it again whenever it returns.
QQuickItem* passwordField(QQuickItem& screen)
{
    // Gives null while no password form is on screen.
    return screen.findChild<QQuickItem*>(QStringLiteral("passwordField"));
}

// The form's view model outlives the field on screen, so a password could return with the next
// form. Both ways back to a form after a successful sign-in must find it empty and masked.
TEST_F(DeviceDetailScreenTest, ThePasswordGoesWithTheFormOnceTheSignInEnds)
{
    struct Case {
        const char* name;
        ConnectionState after;  // what the state makes of the signed-in device
        bool pressConnect;  // the page offers its Connect button first
    };
    // An expired login shows the form by itself, while a signed-out device shows its buttons first
    // and needs Connect pressed again.
    const Case cases[] = {
        {"disconnected", C::notAuthenticated, true},
        {"expired", C::expired, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto warnings = load(detailDevice(R::online, true, C::notAuthenticated), {},
                                   [&](QQuickItem& screen, DeviceDetailViewModel& detail) {
            // The scripted sign-in does not touch the device list, so each change of connection is
            // listed by hand and announced through the page's own context.
            const auto relist = [&](ConnectionState connection) {
                testing::list(bridge, calls, detailDevice(R::online, true, connection));
                Q_EMIT ViewContext::of(detail)->snapshotChanged();
                bridge.settle();
                QCoreApplication::processEvents();
            };
            // Fetched once and used to the end, unlike the field, to show that this same object
            // has let go of the password.
            auto* form = detail.passwordForm();
            detail.connect();
            QCoreApplication::processEvents();
            ASSERT_TRUE(passwordField(screen));
            form->setProperty("password", QStringLiteral("hunter2"));
            // Shows the typed text in clear, so that the return to a masked field is tested as
            // well as the emptying.
            QMetaObject::invokeMethod(form, "toggleShowPassword");
            QCoreApplication::processEvents();
            ASSERT_EQ(passwordField(screen)->property("text").toString(), QStringLiteral("hunter2"));

            QMetaObject::invokeMethod(form, "submit");
            bridge.settle();
            relist(C::connected);
            // The overview replaces the form here. Without this step the field checked below could
            // be the old one that never went away.
            ASSERT_EQ(detail.property("content").toString(), QStringLiteral("signedInOverview"));

            relist(c.after);
            if (c.pressConnect)
                detail.connect();
            QCoreApplication::processEvents();
            auto* field = passwordField(screen);
            ASSERT_TRUE(field);
            EXPECT_EQ(field->property("text").toString(), QString());
            // 2 is Qt's TextInput.Password, the mode that masks what is typed.
            EXPECT_EQ(field->property("echoMode").toInt(), 2) << "the password is shown in clear";
            EXPECT_EQ(form->property("password").toString(), QString());
        });
        EXPECT_EQ(warnings.join("\n").toStdString(), "");
    }
}

// The counterpart to clearing after success: a refusal leaves the text in place, so the user can
// correct it instead of typing it all again.
TEST_F(DeviceDetailScreenTest, AFailedSignInKeepsWhatWasTyped)
{
    const auto warnings = load(testing::onlineNew, {}, [this](QQuickItem& screen, DeviceDetailViewModel& detail) {
        // Set once the page is open but before the submit that uses it.
        calls.signInReply = testing::failingWith(Tovrind::Error(400, "Invalid credentials", Tovrind::Error::Kind::server));
        auto* form = detail.passwordForm();
        form->setProperty("password", QStringLiteral("not my password"));
        QMetaObject::invokeMethod(form, "submit");
        bridge.settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(form->property("error").toString(), QStringLiteral("Invalid credentials"));
        // Read from the field itself, since the view model could keep the text while a rebuilt
        // field lost it.
        EXPECT_EQ(passwordField(screen)->property("text").toString(), QStringLiteral("not my password"));
    });
    EXPECT_EQ(warnings.join("\n").toStdString(), "");
}

}
}
