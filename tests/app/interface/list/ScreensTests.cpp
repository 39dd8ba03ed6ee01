/*
 * Loads the popup's QML on top of a bridge whose state each test fills in, then drives it as a
 * user or the QML would and reads back properties, places and calls made. State set before load()
 * is what the screen is built from; publish() changes it afterwards, under a live screen. Items
 * are looked up by object name, and settle() comes between a change and the checks that depend on
 * it. OpenedPages catches links on their way to the browser.
 */
#include "kit/api/discovery/ManualDiscoveryError.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/QmlViewTest.h"
#include "tests/app/interface/bridge/SharingDevice.h"

#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QFont>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace tovrin::interface {
namespace {

using testing::device;

const QUrl popupRoot(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/PopupRoot.qml"));
// Loaded by itself, so that the field's tests need no steps through the popup first.
const QUrl addressScreen(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/AddressConnectionScreen.qml"));

// Stands in for the browser.
class OpenedPages : public QObject {
    Q_OBJECT

public:
    // Qt finds the slot by the name given here, so "open" must stay a slot taking a QUrl. Only
    // http links are caught.
    OpenedPages() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    // The handler holds for the whole process, so it is taken back before the next test.
    ~OpenedPages() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    std::vector<QUrl> pages;

public Q_SLOTS:
    void open(const QUrl& page) { pages.push_back(page); }
};

class ScreensTest : public testing::QmlViewTest {
protected:
    // Sends the key straight to the item, which therefore needs no focus. A key without text, such
    // as Return here, types nothing.
    void type(QQuickItem& item, Qt::Key key, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&item, &press);
        QCoreApplication::sendEvent(&item, &release);
        settle();
    }
};

TEST_F(ScreensTest, ThePopupLoadsEachScreenAndStateWithoutAWarning)
{
    struct Case {
        const char* name;
        StateSnapshot snapshot;
        QString screen;
    };
    StateSnapshot many;
    many.initialDiscoveryInProgress = false;
    // Fifty devices, every other one saved, give the list both kinds of card and more of them than
    // a small panel holds.
    for (int index = 0; index < 50; ++index)
        many.devices.push_back(device("d" + std::to_string(index), index % 2 == 0));
    many.updateRequiredDevices = {{"old.local"}};
    StateSnapshot welcome;
    welcome.initialDiscoveryInProgress = false;
    welcome.devices = {device("new", false, DeviceReachability::online, ConnectionState::notAuthenticated, true)};
    StateSnapshot alert;
    alert.configStorageIssue = Config::StorageIssue::corruptQuarantined;
    const Case cases[] = {
        {"searching", StateSnapshot{}, "list"},
        {"many", many, "list"},
        {"welcome", welcome, "list"},
        {"alert", alert, "list"},
    };
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before load(), so that each case builds the popup anew from its own snapshot instead
        // of updating the last one.
        bridge.state = c.snapshot;
        auto* root = load(popupRoot);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(find<QObject>("popup")->property("screen").toString(), c.screen);
        EXPECT_GT(root->implicitHeight(), 100);
    }
    // Runs on the popup of the last case, so the address screen is opened while the alert's state
    // is still set.
    QMetaObject::invokeMethod(find<QObject>("popup"), "showAddressConnection");
    settle();
    EXPECT_NE(find<QObject>("addressField"), nullptr);
}

TEST_F(ScreensTest, TheAlertShowsTheIssueAndHidesWhenDismissed)
{
    bridge.state.configStorageIssue = Config::StorageIssue::saveFailed;
    window.show();
    auto* root = load(popupRoot);
    EXPECT_TRUE(root->property("sheetShown").toBool());
    QMetaObject::invokeMethod(find<QObject>("popup"), "dismissAlert");
    settle();
    EXPECT_FALSE(root->property("sheetShown").toBool());
    // Hiding the sheet is not enough: the dismissal must also reach the bridge, and only once.
    EXPECT_EQ(bridge.callCount(), 1u);
}

TEST_F(ScreensTest, ConnectFollowsTheTextAndReturnIsIgnoredWhileConnecting)
{
    window.show();
    load(addressScreen);
    auto* field = find<QQuickItem>("addressField");
    auto* connect = find<QQuickItem>("connectButton");
    ASSERT_TRUE(field && connect);
    EXPECT_FALSE(connect->isEnabled());

    // A lone space counts as no address: the button stays off and Return makes no call.
    type(*field, Qt::Key_Space, QStringLiteral(" "));
    type(*field, Qt::Key_Return);
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_EQ(bridge.callCount(), 0u);

    type(*field, Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(connect->isEnabled());
    type(*field, Qt::Key_Return);
    EXPECT_EQ(bridge.callCount(), 1u);
    // The call is left unanswered from here on, so the screen stays in its connecting state for
    // the checks below.
    EXPECT_FALSE(connect->property("actionable").toBool());
    EXPECT_TRUE(connect->property("busy").toBool());
    EXPECT_FALSE(field->isEnabled());
    // The count stays at 1: a second Return must not start a second connection beside the first.
    type(*field, Qt::Key_Return);
    EXPECT_EQ(bridge.callCount(), 1u);
}

TEST_F(ScreensTest, OnlyTypingClearsTheMessageUnderTheField)
{
    window.show();
    load(addressScreen);
    auto* field = find<QQuickItem>("addressField");
    type(*field, Qt::Key_A, QStringLiteral("a"));
    type(*field, Qt::Key_Return);
    // Fails call 0, the one Return has just made, which brings up the message.
    bridge.complete(0, std::make_exception_ptr(
                           Tovrind::ManualDiscoveryError(Tovrind::ManualDiscoveryError::Kind::noDeviceFound)));
    settle();
    auto* message = find<QQuickItem>("addressError");
    EXPECT_TRUE(message->isVisible());

    // Changes the text without a key press. The message must stay, so clearing it has to hang on
    // the user's edits and not on every change of the text.
    field->setProperty("text", QStringLiteral("set from code"));
    settle();
    EXPECT_TRUE(message->isVisible());
    type(*field, Qt::Key_B, QStringLiteral("b"));
    EXPECT_FALSE(message->isVisible());
}

// Where an item is drawn in the popup, which the user sees, rather than where its layout was asked
// to put it.
QRectF placeIn(QQuickItem& root, QQuickItem& item)
{
    // The mapping goes through every parent between the two, so scrolling and nested positions are
    // counted in. The result is measured from the root's top left corner.
    return item.mapRectToItem(&root, QRectF(0, 0, item.width(), item.height()));
}

TEST_F(ScreensTest, TheRefreshGlyphEndsTheHeaderAndTheFooterStartsAtTheLeadingMargin)
{
    // The devices are there before the list is built, as when the panel opens on a known network.
    bridge.state.initialDiscoveryInProgress = false;
    bridge.state.devices = {device("d1", true), device("d2", true)};
    window.show();
    auto* root = load(popupRoot);
    auto* refresh = find<QQuickItem>("refresh");
    auto* footer = find<QQuickItem>("connectByAddress");
    ASSERT_TRUE(refresh && footer);
    // Across, the hit area runs from 366 to 398 and the glyph inside it from 374 to 390, which
    // leaves 30 of the 420.
    ASSERT_TRUE(refresh->isVisible());
    // The glyph's 16 points end 30 from the right and start 28 from the top, in its hit area 8 larger.
    EXPECT_EQ(placeIn(*root, *refresh), QRectF(420 - 30 - 16 - 8, 28 - 8, 32, 32));
    EXPECT_EQ(placeIn(*root, *footer).left(), 30);
    EXPECT_EQ(find<QObject>("connectByAddressLink")->property("font").value<QFont>().weight(), QFont::DemiBold);
}

// The page's scrolling view, and the part of it the popup shows.
QQuickItem* pageView(QQuickItem& scroll)
{
    // Null when the property holds no item, so callers check it before use.
    return scroll.property("contentItem").value<QQuickItem*>();
}

TEST_F(ScreensTest, APageTallerThanThePanelScrollsItsMiddleAndMakesOnlyTheRowsInView)
{
    constexpr int panelHeight = 600;
    // The same limit on rows holds for both lengths. It is the 5000 that would break it if rows
    // were made for the whole list.
    for (const int shares : {30, 5000}) {
        SCOPED_TRACE(::testing::Message() << shares << " shares");
        bridge.state = testing::sharingDevice(shares);
        window.show();
        auto* root = load(popupRoot);
        ASSERT_TRUE(root);
        // The page has to want more than the panel gives, or nothing below would scroll.
        EXPECT_GT(root->implicitHeight(), panelHeight);
        root->setHeight(panelHeight);
        settle();
        ASSERT_EQ(find<QObject>("popup")->property("screen").toString(), QStringLiteral("detail"));

        auto* footer = find<QQuickItem>("footer");
        auto* scroll = find<QQuickItem>("pageScroll");
        ASSERT_TRUE(footer && scroll && pageView(*scroll));
        EXPECT_LE(placeIn(*root, *footer).bottom(), panelHeight) << "the footer is cut off";
        const auto shownArea = placeIn(*root, *scroll);
        EXPECT_GT(shownArea.height(), 100);

        // Wherever the page is scrolled, the rows in view are there, at their places in the list,
        // and hardly any others.
        auto* view = pageView(*scroll);
        // The furthest the page scrolls: a content of 1000 in a view of 400 would end at 600.
        const double end = view->property("contentHeight").toDouble() - view->height();
        for (const double at : {0.0, end / 2, end}) {
            SCOPED_TRACE(::testing::Message() << "scrolled to " << at);
            view->setProperty("contentY", at);
            settle();
            const auto rows = itemsNamed(root, "shareRow");
            EXPECT_LT(rows.size(), 60u);
            std::vector<QString> inView;
            for (auto* row : rows) {
                const auto place = placeIn(*root, *row);
                // Rows cut by the edge of the area are left out, so what is collected lies wholly
                // in view.
                if (row->isVisible() && place.top() >= shownArea.top() && place.bottom() <= shownArea.bottom())
                    inView.push_back(row->property("share").toMap().value("sharename").toString());
            }
            // Items need not come in the order of the list. Sorting by text gives the order of the
            // numbers only while the names sort that way too: a plain "10" would come before "9".
            std::ranges::sort(inView);
            ASSERT_GE(inView.size(), 3u);
            // The share's number follows the first seven characters of its name. From it the names
            // must run on without a gap: starting at 12, the next are 13 and 14.
            const int first = inView.front().mid(7).toInt();
            for (std::size_t index = 0; index < inView.size(); ++index)
                EXPECT_EQ(inView[index].toStdString(), testing::shareName(first + int(index)));
            // An exact comparison works here, as this position is a copy of end.
            if (at == end)
                EXPECT_EQ(inView.back().toStdString(), testing::shareName(shares - 1));
        }
    }
}

TEST_F(ScreensTest, TheCardsFollowTheKeyboardFocus)
{
    bridge.state.initialDiscoveryInProgress = false;
    for (int index = 0; index < 21; ++index)
        bridge.state.devices.push_back(device("d" + std::to_string(index), true));
    window.show();
    auto* root = load(popupRoot);
    auto* cards = find<QQuickItem>("cards");
    const auto cardsArea = placeIn(*root, *cards);
    EXPECT_LE(cardsArea.height(), 480);
    // The last, the first, then one between, so the list has to scroll down, back up and part of
    // the way again.
    for (const auto index : {20, 0, 11}) {
        SCOPED_TRACE(::testing::Message() << "card " << index);
        auto* card = itemsNamed(root, "deviceCard").at(index);
        // The focus arrives as if by Tab, and the list must bring the whole card into view by
        // itself.
        card->forceActiveFocus(Qt::TabFocusReason);
        settle();
        const auto place = placeIn(*root, *card);
        EXPECT_GE(place.top(), cardsArea.top());
        EXPECT_LE(place.bottom(), cardsArea.bottom());
    }
}

TEST_F(ScreensTest, ACardStaysWhileOnlyOtherDevicesChange)
{
    StateSnapshot shown;
    shown.initialDiscoveryInProgress = false;
    shown.devices = {device("d1", true, DeviceReachability::unverified), device("d2", true), device("d3", true)};
    bridge.state = shown;
    window.show();
    auto* root = load(popupRoot);
    const auto cards = [&] {
        // A QPointer turns null when its item is destroyed, so the map kept from before the
        // changes shows whether a card lived on.
        std::map<QString, QPointer<QQuickItem>> byId;
        for (auto* card : itemsNamed(root, "deviceCard"))
            byId[card->property("card").toMap().value(QStringLiteral("id")).toString()] = card;
        return byId;
    };
    const auto before = cards();
    ASSERT_EQ(before.size(), 3u);
    auto* model = find<QObject>("deviceList")->property("cards").value<QAbstractItemModel*>();
    ASSERT_TRUE(model);
    // Qt's own checks of what a model tells its views, at each change; they warn on a fault.
    QAbstractItemModelTester checked(model, QAbstractItemModelTester::FailureReportingMode::Warning);

    struct Step {
        const char* name;
        std::function<void(StateSnapshot&)> change;
    };
    // The steps build on one another: d1 d2 d3, then d4 at the end, then d3 gone, then d1 and d2
    // swapped, which leaves d2 d1 d4.
    const Step steps[] = {
        {"another device connects", [](StateSnapshot& s) { s.devices[1].connection = ConnectionState::connected; }},
        {"a device is added", [](StateSnapshot& s) { s.devices.push_back(device("d4", true)); }},
        {"a device leaves", [](StateSnapshot& s) { s.devices.erase(s.devices.begin() + 2); }},
        {"the order changes", [](StateSnapshot& s) { std::swap(s.devices[0], s.devices[1]); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(shown);
        publish(shown);
        // The same item must still stand for d1, not a new one made in its place.
        EXPECT_EQ(cards().at(QStringLiteral("d1")), before.at(QStringLiteral("d1")));
        EXPECT_TRUE(before.at(QStringLiteral("d1")));
    }
    // The cards follow the list's order, and a changed device's card shows its change.
    std::vector<QString> order;
    for (auto* card : itemsNamed(root, "deviceCard"))
        order.push_back(card->property("card").toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(order, (std::vector<QString>{"d2", "d1", "d4"}));
    EXPECT_EQ(cards().at(QStringLiteral("d2"))->property("card").toMap().value(QStringLiteral("status")).toMap().value(
                  QStringLiteral("label")),
              QStringLiteral("Connected"));
}

TEST_F(ScreensTest, TheHTTPSConfirmationIsASheetOfThePanel)
{
    bridge.state.initialDiscoveryInProgress = false;
    bridge.state.devices = {device("d1", true, DeviceReachability::online, ConnectionState::connected),
                            device("d2", true)};
    window.show();
    auto* root = load(popupRoot);
    QMetaObject::invokeMethod(find<QObject>("popup"), "select", Q_ARG(QString, QStringLiteral("d1")));
    settle();
    auto* detail = find<QObject>("deviceDetail");
    ASSERT_TRUE(detail);
    QMetaObject::invokeMethod(detail, "openBrowserSettings");
    settle();
    auto* settings = detail->property("browserSettings").value<QObject*>();
    ASSERT_TRUE(settings);
    // Opening the settings alone is no sheet; only the question about HTTPS is.
    EXPECT_FALSE(root->property("sheetShown").toBool());

    QMetaObject::invokeMethod(settings, "setHTTPSPreference", Q_ARG(bool, true));
    settle();
    // Either property will do: one that the object lacks reads as false.
    EXPECT_TRUE(find<QObject>("httpsConfirmation")->property("opened").toBool() ||
                find<QObject>("httpsConfirmation")->property("visible").toBool());
    EXPECT_TRUE(root->property("sheetShown").toBool());

    QMetaObject::invokeMethod(settings, "dismissConfirmation");
    settle();
    EXPECT_FALSE(root->property("sheetShown").toBool());
}

TEST_F(ScreensTest, AnUpdateCardOpensTheDevicesPageOnlyForAValidAddress)
{
    // Made before the calls below, so that the links come here and no real browser opens.
    OpenedPages browser;
    bridge.state.initialDiscoveryInProgress = false;
    bridge.state.updateRequiredDevices = {{"old.local"}};
    load(popupRoot);
    auto* list = find<QObject>("deviceList");
    QMetaObject::invokeMethod(list, "openUpdatePage", Q_ARG(QString, QStringLiteral("old.local")));
    QMetaObject::invokeMethod(list, "openUpdatePage", Q_ARG(QString, QStringLiteral("not a host")));
    // Comparing the whole list also shows that the second address opened nothing. There is no
    // settle() before it, so the page has to be opened within the call.
    EXPECT_EQ(browser.pages, std::vector<QUrl>{QUrl(QStringLiteral("http://old.local"))});
}

}
}

#include "ScreensTests.moc"
