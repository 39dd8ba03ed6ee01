// The bridge brings Asio's headers, which must come before Qt's "emit" keyword.
#include "tests/app/interface/AccessBridge.h"

#include "app/interface/BrowserAccessViewModel.h"
#include "app/interface/BrowserSettingsViewModel.h"
#include "tests/app/interface/AccessViewFixture.h"
#include "tests/app/interface/ManualTimers.h"
#include "tests/app/interface/RecordingUrlOpener.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tovrin::interface {
namespace {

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

class BrowserAccessViewTest : public testing::AccessViewFixture {
protected:
    // The base fixture and the members are ready before this body runs, so the device is in the
    // snapshot before a test builds a view model from it.
    BrowserAccessViewTest() { bridge.current.devices = {listedDevice(false)}; }

    void settle() { QCoreApplication::processEvents(); }

    asio::io_context loop;  // never run: these tests watch what is posted, not what it does
    // Declared after the loop because it keeps a reference to it. Reverse destruction order then
    // ends the bridge and its tasks before the loop.
    testing::AccessBridge bridge{loop};
    testing::ManualTimers timers;
    testing::RecordingUrlOpener opener;
};

TEST_F(BrowserAccessViewTest, TheSectionShowsOneRowPerAddressWithoutWarnings)
{
    BrowserAccessViewModel access(bridge, "device-1", timers, opener);
    auto* section = load("BrowserAccessSection", {{"access", QVariant::fromValue<QObject*>(&access)}});
    ASSERT_TRUE(section) << warnings.join("\n").toStdString();
    settle();
    // Copying changes the row after the view has loaded, so bindings that react to a copy are
    // evaluated too and their warnings land in the same list.
    auto* first = qobject_cast<AccessRowViewModel*>(access.rows().at(0));
    first->copyAddress();
    settle();
    // The host equals the first address. A row for each of them would give 4 instead of 3.
    EXPECT_EQ(access.rows().size(), 3);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(BrowserAccessViewTest, TheSwitchMovesOnlyWhenTheDeviceListSaysSo)
{
    BrowserSettingsViewModel settings(bridge, "device-1");
    auto* page = load("BrowserSettingsPage", {{"settings", QVariant::fromValue<QObject*>(&settings)}});
    ASSERT_TRUE(page) << warnings.join("\n").toStdString();
    // Both lookups go by objectName and give null when the QML no longer uses that name, hence the
    // assertion before the first click.
    auto* httpsSwitch = page->findChild<QObject*>("httpsSwitch");
    auto* confirmation = page->findChild<QObject*>("httpsConfirmation");
    ASSERT_TRUE(httpsSwitch && confirmation);
    // What a click does: the switch flips itself, then tells of the toggle.
    auto click = [&] {
        // The flip comes first, so the handler of toggled sees the switch in its new position, as
        // it would after a real click.
        QMetaObject::invokeMethod(httpsSwitch, "toggle");
        QMetaObject::invokeMethod(httpsSwitch, "toggled");
        settle();
    };

    // The list still says HTTP, so this click asks for HTTPS: the confirmation opens and the
    // switch falls back to off.
    click();
    EXPECT_TRUE(confirmation->property("visible").toBool());
    EXPECT_FALSE(httpsSwitch->property("checked").toBool());
    QMetaObject::invokeMethod(confirmation, "reject");
    settle();
    EXPECT_FALSE(settings.confirmingHTTPS());
    EXPECT_FALSE(httpsSwitch->property("checked").toBool()) << "Cancel leaves the switch off";
    EXPECT_EQ(bridge.started, 0);

    // Changing the snapshot tells nobody. The view model learns of it through update(), and the
    // binding then moves the switch.
    bridge.current.devices = {listedDevice(true)};
    settings.update(bridge.current);
    settle();
    EXPECT_TRUE(httpsSwitch->property("checked").toBool());
    click();
    // Turning HTTPS off needs no confirmation, so the count goes from 0 to 1 right after the
    // click.
    EXPECT_EQ(bridge.started, 1) << "off is stored at once";
    EXPECT_FALSE(confirmation->property("visible").toBool());
    EXPECT_TRUE(httpsSwitch->property("checked").toBool()) << "until the device list changes";
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

}
}
