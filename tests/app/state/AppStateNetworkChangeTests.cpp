/*
 * Checks how the state reacts when the network changes: it scans the default hosts again, probes
 * the saved devices anew and synchronises those signed in. The first tests call
 * handleNetworkChange directly and count scans, identity requests and synchronisations around it.
 * The last one changes addresses in a network namespace of its own, so the reaction has to come
 * through the state's netlink monitor. The manual clock drives the waiting in both.
 */
#include "tests/app/state/AppStateSignedInTest.h"

#include "tests/support/NetworkNamespace.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::ReplyGate;
using testing::runToEnd;
using testing::runUntil;
using testing::runUntilIdle;

class AppStateNetworkChangeTest : public testing::AppStateSignedInTest {
protected:
    // Each reaction runs the default-host scan once.
    int scans() const { return counter["fallbackDiscoveryGeneration"]; }
    std::size_t identityRequests() const { return requestsFor("system.discoveryInfo").size(); }
};

TEST_F(AppStateNetworkChangeTest, WithoutSavedDevicesOnlyTheScanRunsAgain)
{
    start();
    const auto before = scans();
    runToEnd(loop, state->handleNetworkChange());
    EXPECT_EQ(scans(), before + 1);
    EXPECT_EQ(counter["probesInFlight"], 0);
    EXPECT_EQ(syncs(), 0);
}

TEST_F(AppStateNetworkChangeTest, AChangeWaitsForARunningProbeThenProbesAgainAndSyncs)
{
    startSignedIn();
    ReplyGate identity;
    device.holdReplies("system.discoveryInfo", identity);
    Task<void> running(loop.get_executor(), state->probe({tovrin.deviceId}, true));
    ASSERT_TRUE(runUntil(loop, [&] { return identity.held() == 1; }));
    // Counted after the held request has arrived, so the running probe's question is already
    // included.
    const auto identitiesBefore = identityRequests();
    const auto syncsBefore = syncs();

    Task<void> reaction(loop.get_executor(), state->handleNetworkChange());
    // The reaction is given three chances to go on while the old probe is held, and must send
    // nothing in any of them.
    for (int step = 0; step < 3; ++step) {
        clock.advance(100ms);
        EXPECT_EQ(identityRequests(), identitiesBefore) << "a probe while one runs";
    }
    identity.open();
    runToEnd(loop, running);
    // The reaction waits on the clock, so it needs one more step to notice that the probe has
    // ended.
    clock.advance(100ms);
    runToEnd(loop, reaction);
    // The working host was forgotten: it is verified again before the device is asked who it is.
    EXPECT_EQ(identityRequests(), identitiesBefore + 2);
    ASSERT_TRUE(runUntil(loop, [&] { return syncs() == syncsBefore + 2; })) << "one background synchronisation";
}

TEST_F(AppStateNetworkChangeTest, ASignedInDeviceTheProbeCannotFindStillSyncs)
{
    startSignedIn();
    device.replyTo("system.discoveryInfo", std::vector<testing::DeviceReply>(4, testing::DeviceReply::error(500, "down")));
    const auto syncsBefore = syncs();
    runToEnd(loop, state->handleNetworkChange());
    // The failed probe leaves no identity, yet the synchronisation still runs: being signed in is
    // enough for it.
    EXPECT_FALSE(state->probes->at(tovrin.deviceId).identity.has_value()) << "the device was found";
    EXPECT_NE(state->device(tovrin.deviceId)->reachability, DeviceReachability::online);
    ASSERT_TRUE(runUntil(loop, [&] { return syncs() == syncsBefore + 2; })) << "one background synchronisation";
}

TEST_F(AppStateNetworkChangeTest, AChangeDuringASignInSyncsNoSharesOfTheOldLogin)
{
    startSignedIn();
    ReplyGate login;
    // The new sign-in is held at the login request, so the old account's session is still there
    // when the network changes.
    device.holdReplies("user.loginNative", login);
    Task<void> signingIn(loop.get_executor(), signIn("8", "hunter2"));
    ASSERT_TRUE(runUntil(loop, [&] { return login.held() == 1; }));
    const auto syncsBefore = syncs();
    const auto sharesBefore = requestsFor("files.shares").size();
    runToEnd(loop, state->handleNetworkChange());
    runUntilIdle(loop);
    EXPECT_EQ(syncs(), syncsBefore);
    EXPECT_EQ(requestsFor("files.shares").size(), sharesBefore);
    login.open();
    runToEnd(loop, signingIn);
}

// This thread in a network namespace of its own from before the fixture is made, so that the
// simulated device listens on the namespace's loopback and the state watches its netlink.
class InNetworkNamespace {
protected:
    InNetworkNamespace() : space(testing::NetworkNamespace::create(whyNot))
    {
        if (space)
            stay = std::make_unique<testing::NetworkNamespace::Stay>(*space);
    }

    // The order of these members matters. create fills whyNot while space is being initialised, so
    // the string must exist by then, and stay is destroyed before the namespace it refers to.
    std::string whyNot;
    std::unique_ptr<testing::NetworkNamespace> space;
    std::unique_ptr<testing::NetworkNamespace::Stay> stay;
};

// Bases are constructed in the order listed, so the thread enters the namespace before the fixture
// opens any socket, and leaves it after the fixture is gone.
class AppStateNetworkChangeNetlinkTest : private InNetworkNamespace, public AppStateNetworkChangeTest {
protected:
    // A constructor cannot use ASSERT_TRUE, so a namespace that could not be made is reported
    // here, before the test body would use it.
    void SetUp() override { ASSERT_TRUE(space) << "no network namespace: " << whyNot; }

    // Lets the state's monitor take in the change the test made: the kernel's burst, the quiet
    // window on the manual clock and the reading of the network.
    void passQuietWindow()
    {
        runUntilIdle(loop);
        clock.advance(100ms);
        runUntilIdle(loop);
    }

    using InNetworkNamespace::space;
};

TEST_F(AppStateNetworkChangeNetlinkTest, EachChangeOfTheNetworkIsOneReactionAndTheLaunchNone)
{
    startSignedIn();
    // Lets anything reported at the start settle, so that a reaction to the launch itself would
    // show in the scan count.
    passQuietWindow();
    ASSERT_EQ(scans(), 1) << "only the launch's scan";

    std::vector<std::string> burst;
    for (int address = 1; address <= 1000; ++address)
        burst.push_back("addr add 10.21." + std::to_string(address / 250) + "." + std::to_string(address % 250 + 1) +
                        "/32 dev lo");
    struct Change {
        const char* name;
        std::vector<std::string> lines;
    };
    // The order counts, as the second change removes the address that the first one added.
    const Change changes[] = {
        {"an address added", {"addr add 10.20.0.1/24 dev lo"}},
        {"the address removed", {"addr del 10.20.0.1/24 dev lo"}},
        {"a burst of a thousand addresses", burst},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const auto scansBefore = scans();
        const auto identitiesBefore = identityRequests();
        const auto syncsBefore = syncs();
        ASSERT_TRUE(space->ipBatch(change.lines));
        passQuietWindow();
        ASSERT_TRUE(runUntil(loop, [&] { return syncs() == syncsBefore + 2; })) << "no synchronisation ran";
        EXPECT_EQ(scans(), scansBefore + 1);
        EXPECT_EQ(identityRequests(), identitiesBefore + 2) << "the forced probe, after the host was forgotten";
        // A second quiet window gives a late extra reaction the time to show itself, which matters
        // most after the burst.
        passQuietWindow();
        EXPECT_EQ(scans(), scansBefore + 1) << "one change, one reaction";
    }
}

}
}
