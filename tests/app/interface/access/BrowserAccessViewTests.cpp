/*
 * Loads the browser access section and the browser settings page from their QML resources and
 * checks what they display for a fixed device. View models are built on a bridge whose loop is not
 * run, so posted work is counted but has no effect. A change in the device list therefore has to
 * be made by hand: the test replaces the snapshot, passes it to the view model and lets the view
 * settle.
 */
#include "app/interface/access/BrowserAccessViewModel.h"
#include "app/interface/access/BrowserSettingsViewModel.h"
#include "tests/app/interface/access/AccessBridge.h"
#include "tests/app/interface/bridge/QmlViewTest.h"
#include "tests/app/interface/bridge/RecordingUrlOpener.h"

#include <QMetaObject>

namespace tovrin::interface {
namespace {

// The three addresses are what give the section its three rows; only the HTTPS flag differs
// between callers.
Device listedDevice(bool https)
{
    Device device;
    device.id = "device-1";
    device.host = "10.0.0.5";
    device.connectionHost = "10.0.0.5";
    device.addresses = {"10.0.0.5", "100.64.1.2", "box.local"};
    device.saved = false;
    device.dashboardUsesHTTPS = https;
    return device;
}

class BrowserAccessViewTest : public testing::QmlViewTest {
protected:
    // The body runs after the members below are constructed, so the device is already in the
    // snapshot when a test builds its view model from it.
    BrowserAccessViewTest() { access.current.devices = {listedDevice(false)}; }

    asio::io_context loop;  // never run: these tests watch what is posted, not what it does
    // Must stay below loop, which it takes at construction, because members are initialised in the
    // order they are declared.
    testing::AccessBridge access{loop};
    testing::RecordingUrlOpener opener;
};

TEST_F(BrowserAccessViewTest, TheSectionShowsOneRowPerAddressWithoutWarnings)
{
    auto* rows = new BrowserAccessViewModel(access, "device-1", timers, opener);
    auto* section = load(QUrl("qrc:/qt-project.org/imports/Tovrin/BrowserAccessSection.qml"), {{"access", QVariant::fromValue<QObject*>(rows)}});
    ASSERT_TRUE(section);
    rows->setParent(section);  // goes with the view it feeds
    // Copying runs before the view settles, so the row count is checked with the effects of the
    // copy already shown.
    qobject_cast<AccessRowViewModel*>(rows->rows().at(0))->copyAddress();
    settle();
    EXPECT_EQ(rows->rows().size(), 3);
}

TEST_F(BrowserAccessViewTest, EveryRowSpansTheSectionWithItsWholeAddressAndItsCopyButton)
{
    auto* rows = new BrowserAccessViewModel(access, "device-1", timers, opener);
    auto* section = load(QUrl("qrc:/qt-project.org/imports/Tovrin/BrowserAccessSection.qml"), {{"access", QVariant::fromValue<QObject*>(rows)}});
    ASSERT_TRUE(section);
    rows->setParent(section);  // goes with the view it feeds
    // A fixed width gives the row checks an exact number: a row must be 372 wide, and a copy
    // button at x = 340 could be at most 32 wide.
    section->setWidth(372);
    window.show();  // layouts place their items when the window draws
    settle();

    const auto shown = itemsNamed(section, "addressRow");
    // The count is asserted first, since a loop over no rows would pass without checking anything.
    ASSERT_EQ(shown.size(), 3u);
    for (auto* row : shown) {
        auto* label = itemsNamed(row, "addressLabel").at(0);
        auto* copy = itemsNamed(row, "copyButton").at(0);
        ASSERT_TRUE(label && copy);
        const auto address = label->property("text").toString().toStdString();
        EXPECT_EQ(row->width(), 372) << address;
        // A Text item reports truncated when it elides its content, so this fails if part of the
        // address is cut off.
        EXPECT_FALSE(label->property("truncated").toBool()) << address;
        EXPECT_GE(copy->x(), 0) << address;
        EXPECT_LE(copy->x() + copy->width(), row->width()) << address;
    }
}

TEST_F(BrowserAccessViewTest, TheSwitchMovesOnlyWhenTheDeviceListSaysSo)
{
    auto& settings = *new BrowserSettingsViewModel(access, "device-1");
    auto* page = load(QUrl("qrc:/qt-project.org/imports/Tovrin/BrowserSettingsPage.qml"), {{"settings", QVariant::fromValue<QObject*>(&settings)}});
    ASSERT_TRUE(page);
    settings.setParent(page);  // goes with the view it feeds
    auto* httpsSwitch = page->findChild<QObject*>("httpsSwitch");
    auto* confirmation = page->findChild<QObject*>("httpsConfirmation");
    ASSERT_TRUE(httpsSwitch && confirmation);
    // What a click does: the switch tells of it, and does not flip itself.
    auto click = [&] {
        // Invoking the signal by name runs its handlers without a mouse event, so the control's
        // own toggling on a press plays no part.
        QMetaObject::invokeMethod(httpsSwitch, "clicked");
        settle();
    };

    // From off, a click only opens the confirmation. Nothing may be posted until it is accepted,
    // so the count is still 0 after the reject.
    click();
    EXPECT_TRUE(confirmation->property("visible").toBool());
    EXPECT_FALSE(httpsSwitch->property("checked").toBool());
    QMetaObject::invokeMethod(confirmation, "reject");
    settle();
    EXPECT_FALSE(settings.confirmingHTTPS());
    EXPECT_FALSE(httpsSwitch->property("checked").toBool()) << "Cancel leaves the switch off";
    EXPECT_EQ(access.started, 0);

    // Stands in for a stored change coming back: the switch turns on because the new snapshot says
    // so, with no click involved.
    access.current.devices = {listedDevice(true)};
    settings.update(access.current);
    settle();
    EXPECT_TRUE(httpsSwitch->property("checked").toBool());
    // From on, the click posts at once and asks nothing. The loop does not run and the snapshot
    // still says HTTPS, so the switch has to stay on.
    click();
    EXPECT_EQ(access.started, 1) << "off is stored at once";
    EXPECT_FALSE(confirmation->property("visible").toBool());
    EXPECT_TRUE(httpsSwitch->property("checked").toBool()) << "until the device list changes";
}

}
}
