/*
 * Checks how a device's saving, reachability and connection turn into the words and colours the
 * list shows. The first tests cover the status line, from statusInfo() to the map QML reads; the
 * later ones cover the badge, from statusBadgeStyle() to its image and ring colour. Both take the
 * same device, but not by the same rules: a device being connected has its own status text, while
 * its badge still says disconnected.
 */
#include "app/interface/list/StatusBadgeStyle.h"
#include "app/interface/list/StatusInfo.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"

#include <QColor>
#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using testing::device;
using enum DeviceReachability;
using enum ConnectionState;

TEST(StatusInfoTest, StatusInfoOfEveryKindOfDevice)
{
    struct Case {
        Device device;
        // In order: label, tone, showsProgress and alerts. The last two keep their defaults where
        // a case leaves them out.
        StatusInfo expected;
    };
    // The order of the rules shows in cases that fit several. Device "a" is offline and
    // disconnecting and reads "Disconnecting…"; "i" is offline and expired and reads "Offline",
    // without the alert that "d" has online. For devices not saved, reachability is not shown, and
    // the last argument picks between "Ready to connect" and "Ready for setup"; an unknown value
    // counts as false.
    const Case cases[] = {
        // A change in progress wins over reachability and saving.
        {device("a", true, offline, disconnecting), {"Disconnecting\u2026", StatusTone::orange}},
        {device("b", false, unverified, disconnecting), {"Disconnecting\u2026", StatusTone::orange}},
        {device("c", true, offline, connecting), {"Connecting\u2026", StatusTone::orange}},
        // The one a screen reader announces as it comes.
        {device("d", true, online, expired), {"Session expired", StatusTone::orange, false, true}},
        {device("e", true, online, connected), {"Connected", StatusTone::green}},
        {device("f", true, online, notAuthenticated), {"Disconnected", StatusTone::red}},
        {device("g", true, unverified, connected), {"", StatusTone::gray, true}},
        // The connection counts only while online.
        {device("h", true, offline, connected), {"Offline", StatusTone::red}},
        {device("i", true, offline, expired), {"Offline", StatusTone::red}},
        {device("j", false, online, connected, true), {"Ready to connect", StatusTone::blue}},
        {device("k", false, offline, expired, false), {"Ready for setup", StatusTone::blue}},
        {device("l", false, online, notAuthenticated, std::nullopt), {"Ready for setup", StatusTone::blue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.id);
        EXPECT_EQ(statusInfo(c.device), c.expected);
    }
}

TEST(StatusInfoTest, StatusInfoReachesQmlWithItsToneByName)
{
    // QML gets the tone as a word, so renaming one here would also change what the QML has to look
    // for.
    const auto value = statusInfo(device("a", true, online, connected)).toVariant();
    EXPECT_EQ(value.value("label").toString(), "Connected");
    EXPECT_EQ(value.value("tone").toString(), "green");
    EXPECT_FALSE(value.value("showsProgress").toBool());
    EXPECT_FALSE(value.value("alerts").toBool());
    EXPECT_TRUE(statusInfo(device("b", true, online, expired)).toVariant().value("alerts").toBool());
}

TEST(StatusInfoTest, BadgeOnlyForSavedDevicesWhoseReachabilityIsKnown)
{
    struct Case {
        Device device;
        const char* expected;  // "" for no badge
    };
    // Only a device both online and connected earns "connected". Device "h" is still connected but
    // offline, so it counts as disconnected, while "b" is unverified and gets no badge at all.
    const Case cases[] = {
        {device("a", false, online, connected), ""},
        {device("b", true, unverified, connected), ""},
        {device("c", true, online, connected), "connected"},
        {device("d", true, online, notAuthenticated), "disconnected"},
        {device("e", true, online, expired), "disconnected"},
        {device("f", true, online, connecting), "disconnected"},
        {device("g", true, online, disconnecting), "disconnected"},
        {device("h", true, offline, connected), "disconnected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.id);
        const auto style = statusBadgeStyle(c.device);
        // A missing style is read as "", which is how the table writes no badge.
        EXPECT_EQ(style ? style->text : "", c.expected);
    }
}

TEST(StatusInfoTest, BadgeImagesAndRingColours)
{
    const auto connectedBadge = statusBadgeValue(device("a", true, online, ConnectionState::connected)).toMap();
    EXPECT_EQ(connectedBadge.value("icon").toString(), "qrc:/qt-project.org/imports/Tovrin/images/status-connected.svg");
    EXPECT_EQ(connectedBadge.value("ringColor").value<QColor>(), QColor(0, 208, 97));
    const auto disconnected = statusBadgeValue(device("b", true, offline)).toMap();
    EXPECT_EQ(disconnected.value("icon").toString(), "qrc:/qt-project.org/imports/Tovrin/images/status-disconnected.svg");
    EXPECT_EQ(disconnected.value("ringColor").value<QColor>(), QColor(255, 93, 65));
    // No badge is an invalid QVariant, which QML sees as undefined, and not an empty map, which
    // would count as true there.
    EXPECT_FALSE(statusBadgeValue(device("c")).isValid());
}

}
}
