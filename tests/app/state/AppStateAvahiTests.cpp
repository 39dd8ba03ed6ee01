/*
 * Checks discovery from the announcement to the device list. The order of the setup is fixed: the
 * sandbox gives the simulated device its host name, and the device gives the announcement its id.
 * Only then does the state start, and the test waits for the list to fill.
 */
#include "tests/app/state/AppStateTest.h"

#include "tests/support/AvahiSandbox.h"
#include "tests/support/MultiHostDevice.h"

namespace tovrin {
namespace {

class AppStateAvahiTest : public testing::AppStateTest {};

// Against a real avahi-daemon: a device announced on the network is identified and listed.
TEST_F(AppStateAvahiTest, AnAnnouncedDeviceIsListedOnceIdentified)
{
    // A machine without the daemon fails the test here instead of skipping it.
    if (auto missing = testing::AvahiSandbox::missingRequirement())
        GTEST_FAIL() << "No avahi-daemon for this test: " << *missing;
    std::string whyNot;
    auto sandbox = testing::AvahiSandbox::start(whyNot);
    ASSERT_TRUE(sandbox) << whyNot;
    testing::MultiHostDevice device{{sandbox->hostName()}};
    auto publisher = sandbox->publish("Tovrin Sandbox", "_tovrin._tcp", 443,
                                      {"id=" + device.deviceId, "device=Tovrin Home", "onboarded=1"});
    ASSERT_TRUE(publisher) << "avahi-publish-service could not be started";

    systemDNSService = true;
    start();
    ASSERT_TRUE(testing::runUntil(loop, [&] { return !state->devices->empty(); })) << "the device was not listed";
    const auto& listed = state->devices->front();
    EXPECT_EQ(listed.id, device.deviceId);
    // The name is that of the announced service, not the "Tovrin Home" of its device entry.
    EXPECT_EQ(listed.name, "Tovrin Sandbox");
    EXPECT_EQ(listed.reachability, DeviceReachability::online);
    EXPECT_FALSE(listed.saved);
    EXPECT_FALSE(*state->initialDiscoveryInProgress);
}

}
}
