/*
 * Drives AppState's health check against simulated devices, and looks at what it leaves in the
 * session map, the Keychain, the saved record and the connection hosts. Most of the tests sign in
 * through startSignedIn, set up one failure or change, run a check and compare. Where something
 * has to happen in the middle of a check, a ReplyGate holds the device's answer, the check runs as
 * a Task, and the gate is opened after the change. Time passes on the manual clock alone, so the
 * periodic loop's schedule can be tested to the millisecond.
 */
#include "tests/app/state/AppStateSignedInTest.h"

#include "core/CancellationError.h"
#include "kit/api/identification/EndpointResolution.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::DeviceReply;
using testing::ReplyGate;
using testing::runOnOwnLoop;
using testing::runToEnd;
using testing::runUntil;

class AppStateHealthCheckTest : public testing::AppStateSignedInTest {
protected:
    // The user record of an account that may not use file sharing.
    static DeviceReply withoutFileSharing(const std::string& id)
    {
        return DeviceReply::result(json::Json{{"userId", id}, {"name", "Ada"}, {"role", "member"}, {"homePath", "/h"},
                                              {"sambaEnabled", false}, {"sambaUsername", "ada"},
                                              {"wallpaper", {{"id", "w"}, {"brandColorHsl", "1 1% 1%"}}}}
                                       .dump());
    }

    // Returns once the check has ended, so it suits tests that arrange everything beforehand.
    // Those that step in half-way start runHealthCheck as a Task instead.
    void check() { runToEnd(loop, state->runHealthCheck()); }
};

TEST_F(AppStateHealthCheckTest, ALoginAboutToExpireIsRenewedOnceAndTheDeviceRecorded)
{
    // The access token has 30 seconds left, which is little enough for the check to renew it
    // before use.
    startSignedIn(30'000);
    check();
    EXPECT_EQ(accounts.refreshCount(), 1u);
    const auto kept = state->sessions->at(tovrin.deviceId);
    EXPECT_NE(kept.accessToken, ada.accessToken);
    EXPECT_EQ(stored(), kept) << "the session in memory is the Keychain's renewal";
    EXPECT_EQ(state->connectionHosts->at(tovrin.deviceId), host);
    ASSERT_TRUE(savedRecord());
    EXPECT_EQ(savedRecord()->lastAccountId, "7");
    EXPECT_EQ(savedRecord()->userName, "Ada");
    EXPECT_EQ(savedRecord()->addresses, std::vector<std::string>{host});
    EXPECT_EQ(state->sambaAccess->at(tovrin.deviceId).username, "smb-7");
    EXPECT_FALSE(*state->healthCheckRunning);

    // A token with time left is used as it is.
    check();
    EXPECT_EQ(accounts.refreshCount(), 1u);
}

TEST_F(AppStateHealthCheckTest, TheDevicesAddressesAreSavedByTheHostListRule)
{
    // The cases build on each other. The first drops the empty entry, the repeated address and
    // "tovrin.LOCAL", which equals "Tovrin.local" but for case, so the first spelling stays. The
    // second expects that same list again because its answer cannot be decoded. The third is a
    // valid empty list, and that does clear the saved addresses.
    startSignedIn();
    struct Case {
        const char* answer;
        std::vector<std::string> saved;
    };
    const Case cases[] = {
        {R"(["192.168.1.40","","192.168.1.40","Tovrin.local","tovrin.LOCAL"])", {"192.168.1.40", "Tovrin.local"}},
        {R"([1,2])", {"192.168.1.40", "Tovrin.local"}},  // undecodable: the saved ones stay
        {R"([])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string answer = c.answer;
        accounts.onAuthenticated("system.getIpAddresses",
                                 [answer](const testing::ReceivedRequest&) { return DeviceReply::result(answer); });
        check();
        EXPECT_EQ(savedRecord()->addresses, c.saved);
    }
}

// What the Keychain holds once the device has answered decides the session kept.
TEST_F(AppStateHealthCheckTest, TheKeychainDecidesTheSessionKept)
{
    startSignedIn();
    const auto bo = accounts.signIn(tovrin.deviceId, "8", clock.millisecondsSince1970() + 3'600'000);
    struct Case {
        const char* name;
        std::function<void()> change;
        bool unavailable;
        bool recorded;
    };
    // With another login's item in the Keychain the check stops: nothing is recorded and the
    // expired mark stays. With the Keychain locked, the login in memory is kept and noted as
    // unavailable, and the check goes on to record the device.
    const Case cases[] = {
        {"another login's item is left alone", [&] { runOnOwnLoop(Keychain::setSession(bo, tovrin.deviceId)); }, false,
         false},
        {"Keychain locked",
         [&] {
             // The failure is armed for one read, and only while user.get is held, so that an
             // earlier read in the check cannot use it up.
             keychain.store().answerNext(testing::ItemOperation::copyMatching,
                                         platform::security::errSecInteractionNotAllowed);
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runOnOwnLoop(Keychain::setSession(ada, tovrin.deviceId));
        // The mark is planted so that its removal can be seen; without it both cases would end
        // with no mark.
        state->expired.mutate([&](auto& ids) { ids.insert(tovrin.deviceId); });
        // Puts back a record without an account, so that lastAccountId tells whether this round's
        // check wrote it.
        state->config.mutate([&](Config& config) { config.save(saved()); });
        ReplyGate user;
        device.holdReplies("user.get", user);
        Task<void> checking(loop.get_executor(), state->runHealthCheck());
        ASSERT_TRUE(runUntil(loop, [&] { return user.held() == 1; }));
        c.change();
        user.open();
        runToEnd(loop, checking);
        // In both cases the session in memory stays as it was; the other login's item is not taken
        // over.
        EXPECT_EQ(state->sessions->at(tovrin.deviceId), ada);
        EXPECT_EQ(state->unavailableSessionIds->contains(tovrin.deviceId), c.unavailable);
        EXPECT_EQ(state->expired->contains(tovrin.deviceId), !c.recorded) << "a check that goes on clears the mark";
        EXPECT_EQ(savedRecord()->lastAccountId.has_value(), c.recorded);
        state->unavailableSessionIds.mutate([&](auto& ids) { ids.clear(); });
    }
}

TEST_F(AppStateHealthCheckTest, ARejectedLoginExpiresAndTheNextDeviceIsVisited)
{
    testing::MultiHostDevice second{{"192.168.1.41"}};
    second.pin();
    testing::SimulatedAccounts secondAccounts{second.host("192.168.1.41")};
    secondAccounts.add({"7", "Ada", "secret"});
    secondAccounts.onAccountRequest("user.get", withoutFileSharing);
    // Alpha is visited before Beta, which the assertion on the front device below confirms. The
    // rejected login must come first, or Beta's record would not show that the visit went on after
    // a failure.
    save({savedDevice(tovrin.deviceId, "Alpha", host), savedDevice(second.deviceId, "Beta", "192.168.1.41")});
    start();
    // The first reachability check is due 250 ms after the start, and the sessions are stored once
    // it has completed.
    clock.advance(250ms);
    ASSERT_TRUE(runUntil(loop, [&] { return *state->completedInitialReachabilityCheck; }));
    ada = accounts.signIn(tovrin.deviceId, "7", clock.millisecondsSince1970() + 3'600'000);
    ASSERT_TRUE(runToEnd(loop, state->storeSession(ada, tovrin.deviceId)));
    const auto other = secondAccounts.signIn(second.deviceId, "7", clock.millisecondsSince1970() + 3'600'000);
    ASSERT_TRUE(runToEnd(loop, state->storeSession(other, second.deviceId)));
    ASSERT_EQ(state->devices->front().id, tovrin.deviceId);

    device.replyTo("user.get", {DeviceReply::error(401, "Unauthorized")});
    check();
    EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
    EXPECT_EQ(connection(), ConnectionState::expired);
    EXPECT_TRUE(state->notifiedExpired->contains(tovrin.deviceId));
    const auto beta = state->config->savedDevices().at(second.deviceId);
    EXPECT_EQ(beta.lastAccountId, "7") << "the next device was checked";
    EXPECT_EQ(state->connectionState(second.deviceId), ConnectionState::connected);
    stop();
}

// Here the refresh is refused, not the user request. The login is removed from memory and from the
// Keychain, and the check ends before it records the device.
TEST_F(AppStateHealthCheckTest, ARejectedRenewalExpiresTheLogin)
{
    startSignedIn(30'000);
    device.replyTo("user.refreshNativeAccess", {DeviceReply::error(401, "Unauthorized")});
    check();
    EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(connection(), ConnectionState::expired);
    EXPECT_FALSE(savedRecord()->lastAccountId.has_value()) << "the device was recorded";
}

TEST_F(AppStateHealthCheckTest, AFailedResolveDropsTheConnectionHostAndStillRecordsTheDevice)
{
    startSignedIn();
    // Without file sharing the synchronisation resolves no host of its own.
    accounts.onAccountRequest("user.get", withoutFileSharing);
    ASSERT_TRUE(state->connectionHosts->contains(tovrin.deviceId));
    // The check is stopped at user.get so that the resolved host can be forgotten after the check
    // began and before it resolves. Forgetting it earlier would let the check's earlier requests
    // find the host again.
    ReplyGate user;
    device.holdReplies("user.get", user);
    Task<void> checking(loop.get_executor(), state->runHealthCheck());
    ASSERT_TRUE(runUntil(loop, [&] { return user.held() == 1; }));
    // The check's resolve asks the device again, which no longer answers as itself.
    runToEnd(loop, Tovrind::invalidateResolvedHost(Tovrind::Target(tovrin.deviceId, {})));
    // Four errors are queued, so that a resolve that asks more than once meets a failure each
    // time.
    device.replyTo("system.discoveryInfo", std::vector<DeviceReply>(4, DeviceReply::error(500, "down")));
    user.open();
    runToEnd(loop, checking);
    EXPECT_FALSE(state->connectionHosts->contains(tovrin.deviceId));
    ASSERT_TRUE(savedRecord());
    // The failed resolve costs the connection host and nothing else: the account is written and
    // the saved address is kept.
    EXPECT_EQ(savedRecord()->lastAccountId, "7");
    EXPECT_EQ(savedRecord()->addresses, std::vector<std::string>{host});
}

TEST_F(AppStateHealthCheckTest, AFailedSaveOfTheRecordIsShown)
{
    startSignedIn();
    // The disk refuses the new file, so the record stays without an account. The host found by the
    // check is still kept in memory, and the running flag is cleared as after a good check.
    files->replaceFailure = std::errc::no_space_on_device;
    check();
    EXPECT_EQ(*state->configStorageIssue, Config::StorageIssue::saveFailed);
    EXPECT_FALSE(savedRecord()->lastAccountId.has_value());
    EXPECT_EQ(state->connectionHosts->at(tovrin.deviceId), host);
    EXPECT_FALSE(*state->healthCheckRunning);
}

TEST_F(AppStateHealthCheckTest, AFailedUserRecordLeavesABackgroundSyncAndTheRecordUntouched)
{
    startSignedIn();
    const auto before = savedRecord();
    // A lost connection says nothing about the login, so unlike a 401 it leaves the session in
    // place.
    device.replyTo("user.get", {testing::droppedConnection()});
    const auto syncsBefore = syncs();
    check();
    // syncs() counts changes, and one synchronisation makes two of them: one when it starts and
    // one when it ends.
    EXPECT_EQ(syncs(), syncsBefore + 2) << "one synchronisation, started and ended";
    EXPECT_EQ(savedRecord(), before);
    EXPECT_EQ(state->sessions->at(tovrin.deviceId), ada);
}

TEST_F(AppStateHealthCheckTest, OnlyOnlineSavedSignedInDevicesAreVisited)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // In this order: the first leaves the device unsaved.
    const Case cases[] = {
        {"online, not saved",
         [&] {
             start();
             state->manuallyIdentifiedCandidates.mutate(
                 [&](auto& all) { all.insert_or_assign(tovrin.deviceId, identified(tovrin.deviceId, host)); });
             // Both cases use a token with 30 seconds left, so a wrong visit would show up as a
             // refresh as well as a user request.
             ada = accounts.signIn(tovrin.deviceId, "7", clock.millisecondsSince1970() + 30'000);
             state->sessions.mutate([&](auto& all) { all.insert_or_assign(tovrin.deviceId, ada); });
             state->rebuildDevices();
             ASSERT_EQ(state->device(tovrin.deviceId)->reachability, DeviceReachability::online);
         }},
        {"saved, offline",
         [&] {
             startSignedIn(30'000);
             device.replyTo("system.discoveryInfo", {testing::droppedConnection()});
             // The forced probe meets the dropped connection and turns the device offline while
             // its session is still held.
             runToEnd(loop, state->probe({tovrin.deviceId}, true));
             ASSERT_EQ(state->device(tovrin.deviceId)->reachability, DeviceReachability::offline);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto userRequests = requestsFor("user.get").size();
        check();
        EXPECT_EQ(requestsFor("user.get").size(), userRequests);
        EXPECT_EQ(accounts.refreshCount(), 0u);
        stop();
    }
}

TEST_F(AppStateHealthCheckTest, TheLoopChecksTenSecondsAfterTheLaunchThenAMinuteAfterEachCheck)
{
    startSignedIn();
    // startSignedIn has already used 250 ms of the ten seconds. Advancing 9,749 ms stops one
    // millisecond short of the first check, and the next step reaches it exactly.
    clock.advance(10s - 250ms - 1ms);
    EXPECT_EQ(checks(), 0);
    clock.advance(1ms);
    EXPECT_EQ(checks(), 1);
    awaitCheckEnd();
    ReplyGate user;
    device.holdReplies("user.get", user);
    clock.advance(60s);
    ASSERT_TRUE(runUntil(loop, [&] { return user.held() == 1; }));
    // The next minute counts from the end of the check.
    clock.advance(5s);
    user.open();
    awaitCheckEnd();
    clock.advance(60s - 1ms);
    EXPECT_EQ(checks(), 2);
    clock.advance(1ms);
    EXPECT_EQ(checks(), 3);
}

TEST_F(AppStateHealthCheckTest, TheLoopEndsOnceTheStateIsGone)
{
    startSignedIn();
    clock.advance(10s);
    ASSERT_EQ(checks(), 1);
    awaitCheckEnd();
    // The counter observes through the state's registrar, so it has to be removed while the state
    // still exists.
    state->registrar.removeObserver(counter);
    state.reset();
    clock.advance(60s);
    // After a full pause nothing sleeps on the clock any more, so the loop has neither kept the
    // state alive nor gone back to waiting.
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(AppStateHealthCheckTest, ACancelledCheckLeavesTheNextOneFree)
{
    startSignedIn();
    ReplyGate user;
    device.holdReplies("user.get", user);
    auto wakeCheck = state->scheduleWakeHealthCheck();
    // The wake check starts five seconds after it was scheduled, well before the loop's own first
    // check.
    clock.advance(5s);
    ASSERT_TRUE(runUntil(loop, [&] { return user.held() == 1; }));
    const auto syncsBefore = syncs();
    wakeCheck.cancel();
    EXPECT_THROW(runToEnd(loop, wakeCheck), CancellationError);
    EXPECT_FALSE(*state->healthCheckRunning);
    EXPECT_EQ(syncs(), syncsBefore) << "a cancelled check starts nothing";

    user.open();
    const auto userRequests = requestsFor("user.get").size();
    // The clock stood at 5.25 s after the launch, so this takes it past the ten-second mark. A
    // running flag left set by the cancelled check would keep the user request from coming.
    clock.advance(5s);  // the loop's first check
    EXPECT_TRUE(runUntil(loop, [&] { return requestsFor("user.get").size() > userRequests; }));
}

TEST_F(AppStateHealthCheckTest, ALoginLostDuringTheResolveWritesNeitherHostNorRecord)
{
    struct Case {
        const char* name;
        std::function<void()> loseLogin;
    };
    // The disconnect is still under way when its case returns, so its Task lives outside the
    // lambda and is awaited after the check.
    std::optional<Task<void>> disconnect;
    const Case cases[] = {
        {"disconnect",
         [&] {
             disconnect.emplace(loop.get_executor(), state->disconnect(tovrin.deviceId));
             ASSERT_TRUE(runUntil(loop, [&] { return !state->sessions->contains(tovrin.deviceId); }));
         }},
        {"another login", [&] {
             const auto bo = accounts.signIn(tovrin.deviceId, "8", clock.millisecondsSince1970() + 3'600'000);
             ASSERT_TRUE(runToEnd(loop, state->storeSession(bo, tovrin.deviceId)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSignedIn();
        // Without file sharing the synchronisation resolves no host of its own.
        accounts.onAccountRequest("user.get", withoutFileSharing);
        const auto before = savedRecord();
        ReplyGate user;
        ReplyGate identity;
        device.holdReplies("user.get", user);
        Task<void> checking(loop.get_executor(), state->runHealthCheck());
        ASSERT_TRUE(runUntil(loop, [&] { return user.held() == 1; }));
        // The check's resolve must ask the device again, and waits for it.
        runToEnd(loop, Tovrind::invalidateResolvedHost(Tovrind::Target(tovrin.deviceId, {})));
        device.holdReplies("system.discoveryInfo", identity);
        user.open();
        // The check is now past user.get and waiting inside its resolve, the last point at which
        // the login can vanish before the host and the record are written.
        ASSERT_TRUE(runUntil(loop, [&] { return identity.held() > 0; }));
        c.loseLogin();
        // Copied after the login is lost, because losing it may itself change the hosts. The
        // comparison is about what the check adds afterwards.
        const auto hosts = *state->connectionHosts;
        identity.open();
        runToEnd(loop, checking);
        if (disconnect)
            runToEnd(loop, *disconnect);
        EXPECT_EQ(*state->connectionHosts, hosts);
        EXPECT_EQ(savedRecord(), before);
        stop();
        // Emptied so that the second case, which starts no disconnect, does not await the finished
        // one.
        disconnect.reset();
    }
}

}
}
