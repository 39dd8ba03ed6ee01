#include "kit/api/discovery/DefaultHostScan.h"

#include "core/Json.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tovrin::Tovrind {
namespace {

using namespace std::chrono_literals;
using testing::DeviceReply;
using testing::ReceivedRequest;

// Every default name leads to one simulated device, so the scan never leaves loopback.
class DefaultHostScanTest : public tovrin::testing::ManualClockTest {
protected:
    DefaultHostScanTest()
    {
        for (auto name : defaultHostNames)
            device.serveAs(std::string(name));
    }
    ~DefaultHostScanTest() override
    {
        tovrin::testing::endSharedProbeSessions();
        platform::http::testing::removeLoopbackRoutes();
    }

    Task<std::vector<UpdateRequiredDevice>> scan() { return {loop.get_executor(), discoverFallbackHosts()}; }

    bool allNamesAsked()
    {
        return tovrin::testing::runUntil(loop, [&] {
            return std::ranges::count(device.received(), "/trpc/system.version", &ReceivedRequest::target) ==
                   std::ssize(defaultHostNames);
        });
    }

    testing::SimulatedDevice device;
};

TEST_F(DefaultHostScanTest, NamesThatAnswerAsOurDevicesAreSortedByHost)
{
    device.onProcedure("system.version", [](const ReceivedRequest& request) {
        const auto host = request.header("Host").value_or("");
        if (host == "torsk.local" || host == "tovrin-2.local")
            return DeviceReply::result(R"({"version":"0.9.1","name":"tovrinOS 0.9.1"})");
        if (host == "kelpa.local")
            return DeviceReply::result(R"({"version":"2.0","name":"printerOS 2.0"})");
        return DeviceReply::error(404, "No such procedure");
    });

    auto found = tovrin::testing::runToEnd(loop, scan());

    EXPECT_EQ(found, (std::vector<UpdateRequiredDevice>{{"torsk.local"}, {"tovrin-2.local"}}));
    std::set<std::string> asked;
    for (const auto& request : device.received())
        asked.insert(request.header("Host").value_or(""));
    EXPECT_EQ(asked, std::set<std::string>(defaultHostNames.begin(), defaultHostNames.end()));
}

TEST_F(DefaultHostScanTest, ADeviceThatOffersTheIdentityProcedureIsNeverListedAsTooOld)
{
    device.onProcedure("system.version", [](const ReceivedRequest& request) {
        const auto host = request.header("Host").value_or("");
        if (host == "tovrin.local" || host == "tovrin-2.local" || host == "tovrin-3.local")
            return DeviceReply::result(R"({"version":"1.4.0","name":"tovrinOS 1.4"})");
        return DeviceReply::error(404, "No such procedure");
    });
    const std::string identity = json::Json{{"id", "current-device"}, {"caCertificate", device.authority().pem()}}.dump();
    device.onProcedure("system.localHttpsIdentity", [identity](const ReceivedRequest& request) {
        const auto host = request.header("Host").value_or("");
        if (host == "tovrin.local")
            return DeviceReply::result(identity);
        // A current device that fails to answer right now is not taken for an old one either.
        if (host == "tovrin-3.local")
            return testing::droppedConnection();
        return DeviceReply::error(404, "No such procedure");
    });

    EXPECT_EQ(tovrin::testing::runToEnd(loop, scan()), std::vector<UpdateRequiredDevice>{{"tovrin-2.local"}});
}

TEST_F(DefaultHostScanTest, NothingAnsweringGivesAnEmptyListAfterTwoSeconds)
{
    device.replyTo("system.version", {testing::neverAnswered()});
    auto scanning = scan();
    ASSERT_TRUE(allNamesAsked());

    clock.advance(1900ms);
    EXPECT_FALSE(scanning.isFinished());
    clock.advance(100ms);
    ASSERT_TRUE(scanning.isFinished());
    EXPECT_TRUE(scanning.result().empty());
}

TEST_F(DefaultHostScanTest, ACancelledScanAnswersTheEmptyList)
{
    device.onProcedure("system.version", [](const ReceivedRequest& request) {
        if (request.header("Host") == "tovrin.local")
            return DeviceReply::result(R"({"version":"0.9.1","name":"tovrinOS 0.9.1"})");
        return testing::neverAnswered();
    });
    auto scanning = scan();
    ASSERT_TRUE(allNamesAsked());

    scanning.cancel();
    EXPECT_TRUE(tovrin::testing::runToEnd(loop, scanning).empty());
}

}
}
