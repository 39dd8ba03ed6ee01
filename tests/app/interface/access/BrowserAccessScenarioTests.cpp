/*
 * Checks which of a device's addresses come out as available and which URL each row carries. One
 * address leads to the device, one to a closed loopback port and one to a host that answers with
 * another id. The device goes into the bridge's snapshot before the model is built, and the loop
 * then runs until each row has an answer.
 */
#include "app/interface/access/BrowserAccessRules.h"

#include "platform/http/LoopbackRoutes.h"
#include "tests/app/interface/access/AccessBridge.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

// A loopback port that nothing listens on, so connections to it are refused.
int closedPort()
{
    asio::io_context context;
    // Port 0 lets the system choose a free port. The acceptor closes as the function returns,
    // which leaves that number without a listener.
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

class BrowserAccessScenarioTest : public tovrin::testing::ManualClockTest {
protected:
    tovrin::testing::ScriptedKeychain keychain;
};

TEST_F(BrowserAccessScenarioTest, EachAddressIsShownAvailableOnlyWhereTheDeviceAnswersAsItself)
{
    tovrin::testing::MultiHostDevice device{{"10.0.0.5"}};
    device.pin();
    device.addImpostorWithOtherId("box.local", "another-device");
    platform::http::testing::routeToLoopback("100.64.1.2", 443, closedPort());

    testing::AccessBridge bridge{loop};
    Device listed;
    listed.id = device.deviceId;
    listed.host = "10.0.0.5";
    listed.addresses = {"10.0.0.5", "100.64.1.2", "box.local"};
    listed.saved = true;
    bridge.current.devices = {listed};
    BrowserAccessRules model(bridge, device.deviceId, [] {});
    model.setShown(true);

    // An empty list would pass this wait too, but the exact comparison below fails then. The wait
    // also makes it valid to dereference isAvailable there.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] {
        return std::ranges::all_of(model.rows(), [](const AccessRow& row) { return row.isAvailable.has_value(); });
    }));
    std::vector<std::string> seen;
    for (const auto& row : model.rows())
        seen.push_back(row.label + " " + row.url + " " + (*row.isAvailable ? "available" : "unavailable"));
    EXPECT_EQ(seen, (std::vector<std::string>{"10.0.0.5 http://10.0.0.5 available",
                                              "100.64.1.2 http://100.64.1.2 unavailable",
                                              "box.local http://box.local unavailable"}));

    bridge.current.devices[0].dashboardUsesHTTPS = true;
    model.update(bridge.current);
    std::vector<std::string> urls;
    for (const auto& row : model.rows())
        urls.push_back(row.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"https://10.0.0.5", "http://100.64.1.2", "https://box.local"}));
    EXPECT_EQ(bridge.started, 1);
}

}
}
