/*
 * Pins down how a device is named and compared, how a share is identified, and the exact texts of
 * the errors shown to the user. The device tests start from the same sample device and alter a
 * fresh copy for each case, so a failure points to one field.
 */
#include "app/state/Device.h"
#include "app/state/OrchestrationErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tovrin {
namespace {

// The values leave room for each change below: connectionHost and onboarded are absent so that
// they can become set, and the two shares differ so that swapping them matters.
Device homeDevice()
{
    return Device{
        .id = "dev-1",
        .name = "Home",
        .host = "home.local",
        .connectionHost = std::nullopt,
        .addresses = {"192.168.1.20", "home.local"},
        .model = "Tovrin kelpa",
        .userName = "Ana",
        .reachability = DeviceReachability::online,
        .saved = true,
        .connection = ConnectionState::connected,
        .shares = {Share{"Photos", "/srv/photos", "Photos", std::nullopt, MountStatus::mounting},
                   Share{"Docs", "/srv/docs", "Docs", std::nullopt, MountStatus::unmounted}},
        .onboarded = std::nullopt,
        .dashboardUsesHTTPS = false,
    };
}

// The device's shares with `change` made to them.
void changeShares(Device& device, const std::function<void(std::vector<Share>&)>& change)
{
    // Works on a copy of the items and assigns the list back whole, instead of changing a share in
    // place.
    auto shares = device.shares.items();
    change(shares);
    device.shares = std::move(shares);
}

TEST(DeviceTest, DisplayNameIsTheUserNameWithTheModelOrTheName)
{
    struct Case {
        std::optional<std::string> userName;
        std::optional<std::string> model;
        std::string expected;
    };
    // The model is preferred to the name: with both present "Home" does not appear. It is used
    // only when the model is absent, after the user name if there is one.
    const Case cases[] = {
        {"Ana", "Tovrin kelpa", "Ana\u2019s Tovrin kelpa"},
        {"Ana", std::nullopt, "Ana\u2019s Home"},
        {std::nullopt, "Tovrin kelpa", "Tovrin kelpa"},
        {std::nullopt, std::nullopt, "Home"},
    };
    for (const auto& c : cases) {
        auto device = homeDevice();
        device.userName = c.userName;
        device.model = c.model;
        EXPECT_EQ(device.displayName(), c.expected);
    }
}

// The device list is assigned only when it differs, so a change the comparison misses never
// reaches the popup.
TEST(DeviceTest, EveryFieldMakesADifference)
{
    struct Case {
        const char* field;
        std::function<void(Device&)> change;
    };
    // Order counts, so swapping two addresses or two shares makes a different device. An absent
    // onboarded value is also different from false, although both would read as not onboarded in a
    // plain condition.
    const Case cases[] = {
        {"id", [](Device& d) { d.id = "dev-2"; }},
        {"name", [](Device& d) { d.name = "Office"; }},
        {"host", [](Device& d) { d.host = "office.local"; }},
        {"connectionHost", [](Device& d) { d.connectionHost = "home.local"; }},
        {"addresses", [](Device& d) { std::swap(d.addresses[0], d.addresses[1]); }},
        {"model", [](Device& d) { d.model.reset(); }},
        {"userName", [](Device& d) { d.userName.reset(); }},
        {"reachability", [](Device& d) { d.reachability = DeviceReachability::offline; }},
        {"saved", [](Device& d) { d.saved = false; }},
        {"connection", [](Device& d) { d.connection = ConnectionState::expired; }},
        {"share status", [](Device& d) { changeShares(d, [](auto& shares) { shares[0].status = MountStatus::mounted; }); }},
        {"share mount path",
         [](Device& d) { changeShares(d, [](auto& shares) { shares[0].mountPath = "/run/user/0/gvfs/photos"; }); }},
        {"share order", [](Device& d) { changeShares(d, [](auto& shares) { std::swap(shares[0], shares[1]); }); }},
        {"onboarded absent becomes false", [](Device& d) { d.onboarded = false; }},
        {"dashboardUsesHTTPS", [](Device& d) { d.dashboardUsesHTTPS = true; }},
    };
    // Shows first that two unchanged devices are equal; without it, a comparison that always
    // reports a difference would pass every case below.
    EXPECT_EQ(homeDevice(), homeDevice());
    for (const auto& c : cases) {
        auto changed = homeDevice();
        // One change is made to a fresh device each time, so a field left out of the comparison
        // cannot hide behind another one.
        c.change(changed);
        EXPECT_NE(changed, homeDevice()) << c.field;
    }
}

TEST(DeviceTest, ShareIsIdentifiedByItsSharename)
{
    // The name, the path and the sharename all differ, so the expected id can come only from the
    // sharename.
    Share share{"Family photos", "/srv/photos", "Photos", std::nullopt, MountStatus::unmounted};
    EXPECT_EQ(share.id(), "Photos");
}

TEST(OrchestrationErrorsTest, TextsAreTheOnesThePopupShows)
{
    // Compares the characters, since what() returns a pointer. The temporary error lives until the
    // end of the statement, which keeps that pointer valid.
    EXPECT_STREQ(SessionStorageError().what(), "Couldn\u2019t securely save your login. Please try again.");
    EXPECT_STREQ(ShareUnmountError().what(),
                 "Some shared folders couldn\u2019t be disconnected. Close any files open from this Tovrin, then try again.");
    EXPECT_STREQ(DeviceIdentityUnavailableError().what(), "Couldn\u2019t verify this Tovrin. Scan the network and try again.");
}

}
}
