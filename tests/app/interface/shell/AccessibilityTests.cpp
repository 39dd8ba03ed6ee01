#include "kit/api/requests/Error.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QAccessible>
#include <QMetaObject>
#include <QQuickItem>

#include <functional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using R = DeviceReachability;
using C = ConnectionState;
using testing::listing;

// What a screen reader finds of one control.
struct Control {
    std::string name;
    std::string description;
    friend bool operator==(const Control&, const Control&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Control& control)
    {
        return out << '"' << control.name << "\" (" << control.description << ')';
    }
};

// Every shown control that can take the focus, in the tree's order.
void focusable(QAccessibleInterface& node, std::vector<Control>& found)
{
    const auto state = node.state();
    if (state.invisible)
        return;
    if (state.focusable)
        found.push_back({node.text(QAccessible::Name).toStdString(), node.text(QAccessible::Description).toStdString()});
    for (int index = 0; index < node.childCount(); ++index)
        if (auto* below = node.child(index))
            focusable(*below, found);
}

// Screen readers are on from before the panel is made, as they would be for a user who needs them.
class AccessibilityTest : public testing::ShownPanel {
protected:
    AccessibilityTest() { QAccessible::setActive(true); }
    ~AccessibilityTest() override { QAccessible::setActive(false); }

    std::vector<Control> controls()
    {
        std::vector<Control> found;
        auto* window = QAccessible::queryAccessibleInterface(panel.get());
        if (window)
            focusable(*window, found);
        return found;
    }

    // As a click on the device's card does.
    void openDetail(const char* deviceId)
    {
        auto* popup = panel->rootObject()->findChild<QObject*>(QStringLiteral("popup"));
        ASSERT_TRUE(popup);
        QMetaObject::invokeMethod(popup, "select", Q_ARG(QString, QString::fromLatin1(deviceId)));
        settle();
    }

    void select(const char* method)
    {
        auto* detail = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"));
        ASSERT_TRUE(detail);
        QMetaObject::invokeMethod(detail, method);
        settle();
    }
};

Device connectedAt(std::string host)
{
    auto device = testing::detailDevice(R::online, true, C::connected);
    device.host = host;
    device.connectionHost = host;
    device.addresses = {host, "box.local"};
    return device;
}

TEST_F(AccessibilityTest, ThePanelCarriesTheAppsName)
{
    show(listing({}));
    auto* window = QAccessible::queryAccessibleInterface(panel.get());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Tovrin"));
}

TEST_F(AccessibilityTest, EveryControlOfEveryScreenCarriesItsName)
{
    auto newDevice = [](std::string id) {
        auto device = testing::device(id, false, R::online, C::notAuthenticated, true);
        device.model.reset();
        return device;
    };
    struct Case {
        const char* screen;
        std::function<void()> open;
        std::vector<Control> expected;
    };
    const Case cases[] = {
        {"the device list",
         [&] {
             auto snapshot = listing({newDevice("d1"), newDevice("d2")});
             snapshot.updateRequiredDevices = {{"old.local"}};
             show(snapshot);
         },
         {{"Scan network", ""},
          {"Tovrin d1", "Ready to connect, d1.local"},
          {"Tovrin d2", "Ready to connect, d2.local"},
          {"Update to connect", "old.local"},
          {"Can\u2019t find your Tovrin? Connect by address", ""}}},
        {"the connect-by-address screen",
         [&] {
             show(listing({newDevice("d1"), newDevice("d2")}));
             auto* list = panel->rootObject()->findChild<QObject*>(QStringLiteral("popup"));
             QMetaObject::invokeMethod(list, "showAddressConnection");
             settle();
         },
         {{"Tovrin address", ""}, {"Connect", ""}, {"All devices", ""}}},
        {"a signed-in device",
         [&] {
             show(listing({connectedAt("10.0.0.5")}));
         },
         {{"Browser Settings", ""},
          {"Open 10.0.0.5 in your browser", "Available"},
          {"Copy address", ""},
          {"Open box.local in your browser", "Available"},
          {"Copy address", ""},
          {"All devices", ""},
          {"Disconnect", ""},
          {"Forget Device", ""}}},
        {"a device that shares folders",
         [&] {
             auto device = connectedAt("10.0.0.5");
             device.addresses = {"10.0.0.5"};
             device.shares = {{.name = "Media", .path = "/srv/Media", .sharename = "Media",
                               .mountPath = "/run/user/1000/gvfs/media", .status = MountStatus::mounted},
                              {.name = "Photos", .path = "/srv/Photos", .sharename = "Photos",
                               .mountPath = std::nullopt, .status = MountStatus::unmounted},
                              {.name = "Backups", .path = "/srv/Backups", .sharename = "Backups",
                               .mountPath = std::nullopt, .status = MountStatus::mounting}};
             auto snapshot = listing({device});
             snapshot.answers[device.id].isFileSharingEnabled = true;
             snapshot.answers[device.id].hasShareList = true;
             show(snapshot);
         },
         {{"Browser Settings", ""},
          {"Open 10.0.0.5 in your browser", "Available"},
          {"Copy address", ""},
          {"Open Media in the file manager", ""},
          {"Reconnect Photos", ""},
          {"All devices", ""},
          {"Disconnect", ""},
          {"Forget Device", ""}}},
        {"the browser settings",
         [&] {
             show(listing({connectedAt("10.0.0.5")}));
             select("openBrowserSettings");
         },
         {{"Always Use HTTPS Locally", ""}, {"Back", ""}}},
        {"the sign-in with two accounts",
         [&] {
             calls.accounts = {testing::account("0", "Owner Lee"), testing::account("1", "Ann")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
         },
         {{"Owner Lee", "Selected account"},
          {"Ann", "Select this account"},
          {"Password", ""},
          {"Show password", ""},
          {"All devices", ""},
          {"Forget Device", ""}}},
        {"the code step",
         [&] {
             calls.accounts = {testing::account("0", "Owner")};
             calls.signInReply = testing::failingWith(Tovrind::Error(400, "Missing 2FA code", Tovrind::Error::Kind::server));
             show(listing({testing::detailDevice(R::online, false, C::notAuthenticated)}));
             openDetail("d1");
             auto* detail = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"));
             auto* form = detail->property("passwordForm").value<QObject*>();
             form->setProperty("password", QStringLiteral("hunter2"));
             QMetaObject::invokeMethod(form, "submit");
             settle();
         },
         {{"Verification code", ""}, {"All devices", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        c.open();
        EXPECT_EQ(controls(), c.expected);
        panel.reset();
        settle();
    }
}

}
}
