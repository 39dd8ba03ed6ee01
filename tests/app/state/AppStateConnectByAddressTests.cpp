/*
 * Drives connecting by a typed address against simulated devices, and checks both the answer and
 * what it leaves in the state: connection hosts, candidates, probes and saved addresses. A helper
 * turns each outcome, thrown errors included, into text, so that success and failure are compared
 * in the same way. Further tests cover what comes after or between: leaving the device's page, a
 * slow probe through an old host, a cancelled attempt and a save that fails. The last test calls
 * identifySavedDevice directly, without starting the state.
 */
#include "tests/app/state/AppStateTest.h"

#include "app/state/IdentifySavedDevice.h"
#include "core/Json.h"
#include "kit/api/discovery/ManualDiscoveryError.h"
#include "tests/support/MultiHostDevice.h"

namespace tovrin {
namespace {

using testing::AppStateTest;
using testing::DeviceReply;
using testing::MultiHostDevice;
using testing::runOnOwnLoop;
using testing::runToEnd;
using testing::runUntil;
using Outcome = AppState::AddressOutcome;

class AppStateConnectByAddressTest : public AppStateTest {
protected:
    // "device <id>", "update <host>", or the text of the error thrown.
    std::string connect(const std::string& text)
    {
        try {
            auto outcome = runToEnd(loop, state->connectByAddress(text));
            if (auto* device = std::get_if<AppState::AddressDevice>(&outcome))
                return "device " + device->deviceId;
            // Were the outcome neither of the two kinds, std::get would throw and the handler
            // below would return that text, so the comparison in the test fails instead of the
            // program.
            return "update " + std::get<AppState::AddressUpdateRequired>(outcome).host;
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    bool pinned(const std::string& deviceId)
    {
        // Any result of the read other than Found counts as not pinned.
        return std::holds_alternative<Keychain::Found<std::vector<std::uint8_t>>>(
            runOnOwnLoop(Keychain::readLocalHTTPSCA(deviceId)));
    }

    // Neither device is pinned at first; a test that needs a known authority calls pin itself.
    MultiHostDevice savedOne{{"192.168.1.30"}};
    MultiHostDevice unsavedOne{{"192.168.1.31"}};
};

TEST_F(AppStateConnectByAddressTest, ATypedAddressOfASavedDeviceIsRememberedAndListsItOnline)
{
    savedOne.pin();
    // The saved host is not a name this device was given, so only the typed address leads to it.
    save({savedDevice(savedOne.deviceId, "Tovrin", "saved.local")});
    start();
    EXPECT_EQ(connect("192.168.1.30"), "device " + savedOne.deviceId);

    // Loads the configuration afresh instead of asking the state, which shows that the address was
    // written and not just held in memory.
    const auto saved = Config::load(platform::bundle::applicationGroupIdentifier).config.savedDevices().at(savedOne.deviceId);
    EXPECT_EQ(saved.addresses, std::vector<std::string>{"192.168.1.30"});
    EXPECT_EQ(state->connectionHosts->at(savedOne.deviceId), "192.168.1.30");
    ASSERT_EQ(state->devices->size(), 1u);
    EXPECT_EQ(state->devices->front().reachability, DeviceReachability::online);
    EXPECT_TRUE(state->manuallyIdentifiedCandidates->empty());
}

TEST_F(AppStateConnectByAddressTest, ATypedAddressOfAnUnsavedDeviceListsItUntilItsPageIsLeft)
{
    start();
    EXPECT_EQ(connect("192.168.1.31"), "device " + unsavedOne.deviceId);
    ASSERT_EQ(state->devices->size(), 1u);
    EXPECT_FALSE(state->devices->front().saved);
    EXPECT_EQ(state->devices->front().reachability, DeviceReachability::online);
    EXPECT_EQ(state->connectionHosts->at(unsavedOne.deviceId), "192.168.1.31");

    // While discovery lists it too, leaving its page keeps it.
    state->mdnsIdentifiedCandidates.set({identified(unsavedOne.deviceId, "found.local")});
    EXPECT_FALSE(state->canRemoveManualDevice(unsavedOne.deviceId));
    state->removeManualDevice(unsavedOne.deviceId);
    EXPECT_TRUE(state->manuallyIdentifiedCandidates->contains(unsavedOne.deviceId));

    // With discovery no longer listing the device, the same call now removes the candidate, its
    // connection host and its place in the list. An unknown id is ignored.
    state->mdnsIdentifiedCandidates.set({});
    state->removeManualDevice(unsavedOne.deviceId);
    state->removeManualDevice("unknown");
    EXPECT_TRUE(state->manuallyIdentifiedCandidates->empty());
    EXPECT_FALSE(state->connectionHosts->contains(unsavedOne.deviceId));
    EXPECT_TRUE(state->devices->empty());
}

TEST_F(AppStateConnectByAddressTest, LeavingAClaimedDevicesPageForgetsItsAuthority)
{
    unsavedOne.pin();
    start();
    ASSERT_EQ(connect("192.168.1.31"), "device " + unsavedOne.deviceId);
    // Marks the device as claimed by hand, as no claim is run in this test.
    state->explicitlyClaimedDeviceIds.set({unsavedOne.deviceId});
    state->removeManualDevice(unsavedOne.deviceId);
    EXPECT_TRUE(state->explicitlyClaimedDeviceIds->empty());
    // The authority may still be there when removeManualDevice returns, so the test runs the loop
    // until it is gone.
    ASSERT_TRUE(runUntil(loop, [&] { return !pinned(unsavedOne.deviceId); }));
}

TEST_F(AppStateConnectByAddressTest, AProbeThroughTheOldHostCannotUndoTheTypedAddress)
{
    using namespace std::chrono_literals;
    // One device under two names. The old one takes the request and never answers, which keeps the
    // probe open while the new address is typed.
    MultiHostDevice moved{{"old.local", "192.168.1.35"}};
    moved.pin();
    moved.host("old.local").replyTo("system.discoveryInfo", {testing::neverAnswered()});
    save({savedDevice(moved.deviceId, "Tovrin", "old.local")});
    start();
    Task<> probing(loop.get_executor(), state->probe({moved.deviceId}, true));
    // Waits for the request to arrive at the old host. Without this the typed address could win
    // simply because the probe had not begun.
    ASSERT_TRUE(runUntil(loop, [&] { return !moved.host("old.local").received().empty(); }));
    ASSERT_EQ(connect("192.168.1.35"), "device " + moved.deviceId);
    ASSERT_EQ(state->device(moved.deviceId)->reachability, DeviceReachability::online);

    // Lets the time run on for the unanswered probe, which then ends after the newer connection
    // and must not replace its result.
    clock.advance(10s);
    runToEnd(loop, probing);
    EXPECT_EQ(state->device(moved.deviceId)->reachability, DeviceReachability::online);
    EXPECT_EQ(state->connectionHosts->at(moved.deviceId), "192.168.1.35");
    // The probe record has to name the typed host as well; "old.local" here would mean that the
    // late probe had overwritten it.
    EXPECT_EQ(state->probes->at(moved.deviceId).host, "192.168.1.35");
    EXPECT_TRUE(state->probesInFlight->empty());
}

TEST_F(AppStateConnectByAddressTest, AnswersThatStoreNothing)
{
    // This device answers with version 0.9.1, which leads to the required update. The next one is
    // given no scripted answer and counts as no Tovrin found.
    testing::SimulatedDevice old({.names = {"192.168.1.32"}});
    old.serveAs("192.168.1.32");
    old.replyTo("system.version", {DeviceReply::result(R"({"version":"0.9.1","name":"tovrinOS 0.9"})")});
    testing::SimulatedDevice nobody({.names = {"192.168.1.33"}});
    nobody.serveAs("192.168.1.33");
    struct Case {
        const char* text;
        std::string answer;
    };
    const Case cases[] = {
        {"192.168.1.32", "update 192.168.1.32"},
        {"not an address", "Enter a local or Tailscale IP address, .local hostname, or Tailscale MagicDNS name."},
        {"192.168.1.33", "Couldn\u2019t find a Tovrin at this address. Make sure it\u2019s online and reachable."},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Start and the earlier rows may have counted something, so each row begins from zero and
        // checks its own attempt alone.
        counter.counts.clear();
        EXPECT_EQ(connect(c.text), c.answer);
        EXPECT_TRUE(counter.counts.empty());
    }
}

TEST_F(AppStateConnectByAddressTest, ACancelledAttemptStoresNothingHoweverLateTheAnswer)
{
    start();
    Task<Outcome> attempt(loop.get_executor(), state->connectByAddress("192.168.1.31"));
    // Cancels only once the device has been asked, so that the attempt is stopped while under way
    // and not before its first step.
    ASSERT_TRUE(runUntil(loop, [&] { return unsavedOne.requestCount() > 0; }));
    attempt.cancel();
    EXPECT_THROW(runToEnd(loop, attempt), CancellationError);
    EXPECT_TRUE(state->manuallyIdentifiedCandidates->empty());
    EXPECT_TRUE(state->connectionHosts->empty());
}

TEST_F(AppStateConnectByAddressTest, AFailedSaveIsShownAndThrownAndTheDeviceIsNotProbed)
{
    savedOne.pin();
    save({savedDevice(savedOne.deviceId, "Tovrin", "saved.local")});
    start();
    // Set after the setup has saved and started, so that the write which fails is the one made for
    // the typed address.
    files->replaceFailure = std::errc::no_space_on_device;
    EXPECT_EQ(connect("192.168.1.30"), Config::StorageIssue(Config::StorageIssue::saveFailed).what());
    EXPECT_EQ(*state->configStorageIssue, Config::StorageIssue::saveFailed);
    // The save comes before the connection is recorded: when it fails, neither a probe nor a
    // connection host is left behind.
    EXPECT_FALSE(state->probes->contains(savedOne.deviceId));
    EXPECT_FALSE(state->connectionHosts->contains(savedOne.deviceId));
}

TEST_F(AppStateConnectByAddressTest, ASavedDeviceIsIdentifiedOnlyThroughItsPinnedAuthorityAndItsOwnId)
{
    auto saved = savedDevice(savedOne.deviceId, "Tovrin", "192.168.1.30");
    saved.addresses = {"192.168.1.30"};
    EXPECT_EQ(runToEnd(loop, identifySavedDevice(saved)), std::nullopt) << "not pinned";
    // Without a pinned authority the device is not even contacted, although its address is right.
    EXPECT_EQ(savedOne.requestCount(), 0u);

    savedOne.pin();
    const auto identity = runToEnd(loop, identifySavedDevice(saved));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->host, "192.168.1.30");
    EXPECT_EQ(identity->identity.id, savedOne.deviceId);

    // Something answers at this address, but with an id other than the saved one, so being
    // reachable is not enough to be identified.
    savedOne.addImpostorWithOtherId("192.168.1.34", "another-device");
    auto impostor = savedDevice(savedOne.deviceId, "Tovrin", "192.168.1.34");
    EXPECT_EQ(runToEnd(loop, identifySavedDevice(impostor)), std::nullopt) << "another id";
}

}
}
