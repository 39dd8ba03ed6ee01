/*
 * Signs a real AppState in to a file-sharing device on loopback and watches its shares get mounted
 * through gvfs, then disconnects and checks that nothing is left. SetUp builds the chain in a
 * fixed order: the default host names are served first, then the device, then the saved-device
 * config, and last the state that uses them all. Mounting goes on after signIn has returned, so
 * the test runs the loop until everyShareMounted holds. TearDown takes the chain apart from the
 * state downwards.
 */
#include "app/state/AppState.h"

#include "kit/api/discovery/DefaultHostScan.h"
#include "platform/bundle/Bundle.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/support/FakeDNSService.h"
#include "tests/support/GvfsShareTest.h"
#include "tests/support/LoopbackSharingDevice.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedKeychain.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin {
namespace {

using testing::runToEnd;
using testing::runUntil;

// A state with the saved device at 127.0.0.1, whose shares smbd serves through gvfs.
class AppStateGvfsTest : public testing::GvfsShareTest {
protected:
    void SetUp() override
    {
        GvfsShareTest::SetUp();
        // A skip in the base class does not end this function, so it returns here; TearDown then
        // finds state null.
        if (IsSkipped())
            return;
        for (auto name : Tovrind::defaultHostNames)
            defaultHosts.serveAs(std::string(name));
        device = std::make_unique<testing::LoopbackSharingDevice>(*server, shares);
        // The session's fresh home holds the saved-device file.
        auto config = Config::load(platform::bundle::applicationGroupIdentifier).config;
        // Must come before AppState::make, so that the device is already on file when the state
        // starts.
        config.save(device->saved());
        state = AppState::make({.mainLoop = loop.get_executor(),
                                .dnsService = std::make_unique<testing::FakeDNSService>(loop),
                                .files = platform::files::FileSystem::real(),
                                // No wakes: the machine's logind is no part of this test.
                                .watchWakes = [](std::function<void()>) { return std::shared_ptr<void>(); }});
        testing::runUntilIdle(loop);
    }

    void TearDown() override
    {
        // The state is null after a skipped SetUp. Otherwise its shutdown has to finish while the
        // loop, device and routes still exist, and the loop is drained before the state is
        // released.
        if (state) {
            runToEnd(loop, state->shutdown());
            testing::runUntilIdle(loop);
            state.reset();
        }
        device.reset();
        platform::http::testing::removeLoopbackRoutes();
        GvfsShareTest::TearDown();
    }

    bool everyShareMounted() const
    {
        // Before the first listing the device has no entry, which counts as not mounted. The size
        // comparison matters because all_of is true for an empty list.
        const auto listed = state->deviceShares->find(device->device.deviceId);
        return state->mountsInProgress->empty() && listed != state->deviceShares->end() &&
               listed->second.size() == shares.size() &&
               std::ranges::all_of(listed->second, [](const Share& share) { return share.status == MountStatus::mounted; });
    }

    testing::ScriptedKeychain keychain;
    testing::ManualClock clock{loop};
    // Answers for every default host name, so the start-up's scan stays on loopback.
    testing::SimulatedDevice defaultHosts;
    std::unique_ptr<testing::LoopbackSharingDevice> device;
    std::shared_ptr<AppState> state;
};

TEST_F(AppStateGvfsTest, SignInMountsEveryShareUnderTheFuseRootAndDisconnectLeavesNone)
{
    const auto id = device->device.deviceId;
    runToEnd(loop, state->signIn(id, testing::LoopbackSharingDevice::account(), testing::LoopbackSharingDevice::password,
                                 std::nullopt));
    ASSERT_TRUE(runUntil(loop, [&] { return everyShareMounted(); }));
    for (const auto& share : state->deviceShares->at(id)) {
        ASSERT_TRUE(share.mountPath) << share.sharename;
        EXPECT_TRUE(share.mountPath->starts_with(session->fuseFolder().string() + "/")) << *share.mountPath;
        EXPECT_TRUE(std::filesystem::is_directory(*share.mountPath)) << *share.mountPath;
    }
    // Asks the Mounter itself, so the count does not rest on what the state believes it has
    // mounted.
    EXPECT_EQ(runToEnd(loop, Mounter::mountedShares()).size(), shares.size());

    runToEnd(loop, state->disconnect(id));
    EXPECT_TRUE(runToEnd(loop, Mounter::mountedShares()).empty());
    EXPECT_FALSE(state->deviceShares->contains(id));
    EXPECT_FALSE(state->sessions->contains(id));
    EXPECT_TRUE(loggedErrors().empty()) << loggedErrors().front();
}

}
}
