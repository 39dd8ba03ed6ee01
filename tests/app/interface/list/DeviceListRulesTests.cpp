/*
 * Puts state snapshots into a fake bridge and checks the screen that DeviceListRules works out
 * from them. A single unsaved device with nothing to update gets the welcome card; saved devices
 * are listed as cards, and hosts that need an update come in a list of their own but add to the
 * same count. Two tests stand apart: one on a scan that outlives its rules object, one on which
 * addresses give a page to open.
 */
#include "app/interface/list/DeviceListRules.h"
#include "app/interface/list/UpdateRequiredPage.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/FakeStateBridge.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>

namespace tovrin::interface {
namespace {

using testing::device;
using enum DeviceReachability;

StateSnapshot snapshotOf(std::vector<Device> devices, std::vector<std::string> updateHosts = {}, bool initial = false,
                         bool scanning = false)
{
    StateSnapshot snapshot;
    snapshot.devices = std::move(devices);
    for (auto& host : updateHosts)
        snapshot.updateRequiredDevices.push_back({host});
    snapshot.initialDiscoveryInProgress = initial;
    snapshot.scanning = scanning;
    return snapshot;
}

class DeviceListRulesTest : public ::testing::Test {
protected:
    // The state is replaced as a whole before the screen is asked for, so one list object can
    // serve a table of cases with nothing of the last case left in the bridge.
    DeviceListRules::Screen screenOf(StateSnapshot snapshot)
    {
        bridge.state = std::move(snapshot);
        return list.screen();
    }

    // Members are made in this order and destroyed in reverse. The list is built from the other
    // two, so it has to stay last.
    testing::FakeStateBridge bridge;
    QObject receiver;
    DeviceListRules list{bridge, receiver};
};

TEST_F(DeviceListRulesTest, SubtitleHeaderAndFooterByState)
{
    struct Case {
        const char* name;
        StateSnapshot snapshot;
        const char* subtitle;
        bool refresh, footer, welcome;
    };
    std::vector<Device> thousand;
    for (int index = 0; index < 1000; ++index)
        thousand.push_back(device("d" + std::to_string(index), true));
    // The number in the subtitle adds devices and hosts to update: one new device and one host
    // make 2, which also rules out the welcome card. In these cases the refresh button shows when
    // something was found, and the footer when no search is running.
    const Case cases[] = {
        {"start-up, empty", snapshotOf({}, {}, true), "Searching for devices\u2026", false, false, false},
        {"rescan with cards", snapshotOf({device("a", true)}, {}, false, true), "Searching for devices\u2026", true, false,
         false},
        {"nothing found", snapshotOf({}), "No Tovrin devices found on your network", false, true, false},
        {"one new onboarded device", snapshotOf({device("a", false, online, {}, true)}), "Your device is ready to connect",
         true, true, true},
        {"one new device, not onboarded", snapshotOf({device("a", false, online, {}, false)}),
         "Your device is ready for setup", true, true, true},
        {"one new device, onboarding unknown", snapshotOf({device("a")}), "Your device is ready for setup", true, true, true},
        {"one saved device", snapshotOf({device("a", true)}), "Found 1 device on your network", true, true, false},
        {"one new device and one to update", snapshotOf({device("a")}, {"old.local"}), "Found 2 devices on your network",
         true, true, false},
        {"only devices to update", snapshotOf({}, {"old.local"}), "Found 1 device on your network", true, true, false},
        {"a hidden typed-address device does not count", [] {
             // Without this answer "b" would count, as a new device does in the cases above. With
             // it the two devices give 1.
             auto snapshot = snapshotOf({device("a", true), device("b")});
             snapshot.answers["b"].canRemoveManualDevice = true;
             return snapshot;
         }(), "Found 1 device on your network", true, true, false},
        {"no grouping of digits", snapshotOf(thousand), "Found 1000 devices on your network", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto screen = screenOf(c.snapshot);
        EXPECT_EQ(screen.subtitle, c.subtitle);
        EXPECT_EQ(screen.showsRefresh, c.refresh);
        EXPECT_EQ(screen.showsFooter, c.footer);
        EXPECT_EQ(screen.welcome.has_value(), c.welcome);
    }
}

TEST_F(DeviceListRulesTest, IconSizesByModel)
{
    struct Case {
        std::optional<std::string> model;
        int cardWidth, cardHeight, welcomeWidth, welcomeHeight;
        const char* kind;
    };
    // The name is found anywhere in the model's text and in either case: "the TOVRIN TORSK mini"
    // is still torsk, 45 by 31. A device without a model is generic and has the sizes of kelpa.
    const Case cases[] = {
        {"Tovrin Torsk", 45, 31, 162, 99, "torsk"},
        {"the TOVRIN TORSK mini", 45, 31, 162, 99, "torsk"},
        {"Tovrin Kelpa", 33, 31, 108, 80, "kelpa"},
        {"Raspberry Pi 4", 33, 33, 108, 80, "raspberryPi"},
        {std::nullopt, 33, 31, 108, 80, "generic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.value_or("no model"));
        auto card = device("a", true);
        card.model = c.model;
        auto welcome = card;
        // The saved flag decides where the same device is shown: in the list when set, on the
        // welcome card when not. So one model can be checked for both sizes.
        welcome.saved = false;
        const auto listed = screenOf(snapshotOf({card})).cards.at(0);
        EXPECT_EQ(std::pair(listed.iconWidth, listed.iconHeight), std::pair(c.cardWidth, c.cardHeight));
        EXPECT_EQ(listed.kind, c.kind);
        const auto large = screenOf(snapshotOf({welcome})).welcome.value().device;
        EXPECT_EQ(std::pair(large.iconWidth, large.iconHeight), std::pair(c.welcomeWidth, c.welcomeHeight));
    }
}

TEST_F(DeviceListRulesTest, TheWelcomeCardNamesTheRouteOnlyOfAConnectedDevice)
{
    struct Case {
        ConnectionState connection;
        std::optional<std::string> connectionHost;
        std::optional<bool> onboarded;
        const char* secondaryLabel;
        const char* button;
    };
    const Case cases[] = {
        {ConnectionState::connected, "100.64.1.2", true, "Tailscale", "Connect"},
        {ConnectionState::connected, "192.168.1.2", false, "Local network", "Set up"},
        {ConnectionState::connected, std::nullopt, std::nullopt, "", "Set up"},
        {ConnectionState::notAuthenticated, "100.64.1.2", true, "", "Connect"},
    };
    for (const auto& c : cases) {
        auto welcome = device("a", false, online, c.connection, c.onboarded);
        welcome.connectionHost = c.connectionHost;
        const auto card = screenOf(snapshotOf({welcome})).welcome.value();
        EXPECT_EQ(card.secondaryLabel, c.secondaryLabel);
        EXPECT_EQ(card.buttonTitle, c.button);
    }
}

TEST_F(DeviceListRulesTest, CardsKeepTheStateOrderAndUpdateCardsFollow)
{
    // Both lists go in against the alphabet, b before a and z before y, so sorting either would
    // fail the test.
    const auto screen = screenOf(snapshotOf({device("b", true), device("a", true)}, {"z.local", "y.local"}));
    ASSERT_EQ(screen.cards.size(), 2u);
    EXPECT_EQ(screen.cards[0].id, "b");
    EXPECT_EQ(screen.cards[0].host, "b.local");
    EXPECT_EQ(screen.cards[0].status.label, "Disconnected");
    EXPECT_EQ(screen.updateRequiredHosts, (std::vector<std::string>{"z.local", "y.local"}));
}

TEST_F(DeviceListRulesTest, ARescanOutlivesTheScreen)
{
    auto owner = std::make_unique<QObject>();
    {
        DeviceListRules screen(bridge, *owner);
        screen.scan();
    }
    // The rules object and its receiver are both gone after this, and the call that the scan made
    // must still not be cancelled.
    owner.reset();
    ASSERT_EQ(bridge.callCount(), 1u);
    EXPECT_FALSE(bridge.call(0).cancelled);
}

TEST(UpdateRequiredPageTest, OnlyAValidAddressOpens)
{
    EXPECT_EQ(updateRequiredPage("tovrin-old.local"), QUrl("http://tovrin-old.local"));
    EXPECT_EQ(updateRequiredPage("192.168.1.4"), QUrl("http://192.168.1.4"));
    // The result is empty when there is no address or when it has a space in it, even one that
    // comes after a slash.
    EXPECT_FALSE(updateRequiredPage(""));
    EXPECT_FALSE(updateRequiredPage("two words"));
    EXPECT_FALSE(updateRequiredPage("a/../b c"));
}

}
}
