/*
 * Drives discovery from start-up to shutdown: probing saved devices, identifying candidates,
 * scanning default names for devices that need an update, and rescanning. Simulated devices answer
 * or hold requests, while the tests turn the event loop and move a manual clock, so both
 * concurrency and deadlines can be checked exactly. Candidates enter through the simulated browser
 * or directly through handleDiscoveryUpdate, and results are read from the state's observed
 * fields. Moving the clock makes a deadline due, but work started by it may still need turns of
 * the loop before its result shows.
 */
#include "tests/app/state/AppStateTest.h"

#include "core/CancellationError.h"
#include "platform/log/Logger.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/Replaced.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::AppStateTest;
using testing::DeviceReply;
using testing::MultiHostDevice;
using testing::ReceivedRequest;
using testing::ReplyGate;
using testing::runToEnd;
using testing::runUntil;

// Tests vary only the host and, where the id is to be known before any request, the id. The
// remaining values are fixed.
Candidate candidateAt(const std::string& host, std::optional<std::string> id = std::nullopt)
{
    return Candidate{host, {}, "Living room", std::move(id), "Tovrin Home", true};
}

class AppStateDiscoveryTest : public AppStateTest {
protected:
    // An instance that the browser finds and resolves to `hostTarget`; its list reaches the state
    // on the next turn of the loop.
    void announce(const std::string& name, const std::string& hostTarget)
    {
        dns->browseAdd(name, 2);
        // The browse result has to be delivered first, so that there is a resolve for the next
        // call to answer.
        dns->run();
        dns->answerResolve(name, 2, hostTarget, platform::dnssd::TXTRecord::fromEntries({"device=Tovrin Home"}));
        dns->run();
    }

    std::vector<std::string> identifiedHosts() const
    {
        std::vector<std::string> hosts;
        for (const auto& device : *state->mdnsIdentifiedCandidates)
            hosts.push_back(device.host());
        return hosts;
    }
};

TEST_F(AppStateDiscoveryTest, StartUpChecksReachabilityAfterAQuarterSecondAndEndsDiscoveryAfterTwo)
{
    save({savedDevice("unpinned")});  // its probe fails before any request
    start();
    EXPECT_EQ(state->devices->front().reachability, DeviceReachability::unverified);
    EXPECT_EQ(*state->fallbackDiscoveryGeneration, 1);

    clock.advance(249ms);
    EXPECT_FALSE(*state->completedInitialReachabilityCheck);
    clock.advance(1ms);
    // The check starts at 250 ms, but its probe finishes on later turns of the loop, hence the
    // wait.
    ASSERT_TRUE(runUntil(loop, [&] { return *state->completedInitialReachabilityCheck; }));
    EXPECT_TRUE(state->probes->contains("unpinned"));
    EXPECT_EQ(state->devices->front().reachability, DeviceReachability::offline);
    EXPECT_TRUE(*state->initialDiscoveryInProgress);

    // 250 ms have passed already, so this reaches 1,999 ms and the next step exactly 2,000 ms.
    // Nothing was announced, so it is the end of the window that closes the initial discovery.
    clock.advance(1749ms);
    EXPECT_TRUE(*state->initialDiscoveryInProgress);
    clock.advance(1ms);
    EXPECT_TRUE(*state->initialDiscoveryWindowElapsed);
    EXPECT_FALSE(*state->initialDiscoveryInProgress);
}

TEST_F(AppStateDiscoveryTest, AProbedSavedDeviceIsListedOnlineThroughItsWorkingHost)
{
    MultiHostDevice device{{"old.local"}};
    // The probe of a saved device without a pin fails before any request, so the device has to be
    // pinned to be reached.
    device.pin();
    save({savedDevice(device.deviceId, "Tovrin", "old.local")});
    std::vector<std::string> notices;
    // Only notices of the category AppState are kept, so other log output cannot disturb the count
    // below. The sink is declared after the vector its callback writes to and is therefore
    // destroyed before it.
    const testing::Replaced sink(&platform::log::redirect, [&](const platform::log::Record& record) {
        if (record.category == "AppState" && record.level == platform::log::Level::notice)
            notices.push_back(record.message);
    });
    start();
    // The second argument is the force flag. The id that is not saved is skipped: it gets no probe
    // record.
    runToEnd(loop, state->probe({device.deviceId, "not-saved"}, false));

    EXPECT_EQ(state->connectionHosts->at(device.deviceId), "old.local");
    EXPECT_EQ(state->devices->front().reachability, DeviceReachability::online);
    EXPECT_EQ(state->devices->front().connectionHost, "old.local");
    EXPECT_TRUE(state->probesInFlight->empty());
    EXPECT_FALSE(state->probes->contains("not-saved"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("Discovery identified device: id=")) << notices[0];
}

TEST_F(AppStateDiscoveryTest, ManySavedDevicesAreProbedAFewAtATime)
{
    // Declared before the devices that hold replies on it, so it outlives them.
    ReplyGate gate;
    std::vector<std::unique_ptr<MultiHostDevice>> devices;
    std::vector<SavedDevice> saved;
    std::set<std::string> ids;
    for (int index = 0; index < 20; ++index) {
        const auto host = "saved-" + std::to_string(index) + ".local";
        devices.push_back(std::make_unique<MultiHostDevice>(std::vector{host}));
        devices.back()->pin();
        devices.back()->host(host).holdReplies("system.discoveryInfo", gate);
        saved.push_back(savedDevice(devices.back()->deviceId, "Tovrin " + std::to_string(index), host));
        ids.insert(devices.back()->deviceId);
    }
    // Counts devices that got at least one request of any kind, so a probe that is still waiting
    // for its turn must not have contacted its device.
    const auto asked = [&] {
        return std::ranges::count_if(devices, [](const auto& device) { return device->requestCount() > 0; });
    };
    save(saved);
    start();
    Task<> probing(loop.get_executor(), state->probe(ids, true));
    // Held replies keep the running probes from finishing, so the count settles at the limit: 16
    // of the 20 are under way and 4 wait.
    ASSERT_TRUE(runUntil(loop, [&] { return gate.held() == 16; }));
    EXPECT_EQ(asked(), 16);

    // Releases the 16 held replies; as those probes end, the remaining 4 get their turn.
    gate.open();
    runToEnd(loop, probing);
    EXPECT_EQ(asked(), 20);
    EXPECT_TRUE(std::ranges::all_of(ids, [&](const auto& id) { return state->probes->at(id).identity.has_value(); }));
}

TEST_F(AppStateDiscoveryTest, AnUnforcedProbeWaitsOutTheCooldown)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        bool force;
        bool inFlight;
        bool probed;
    };
    // The cooldown has to be exceeded, not just reached: 30,000 ms is too early and 30,001 ms is
    // enough. Force skips the cooldown but does not start a second probe while one is in flight.
    const Case cases[] = {
        {"30 s after", 30'000ms, false, false, false},
        {"just over 30 s after", 30'001ms, false, false, true},
        {"forced", 1ms, true, false, true},
        {"forced while in flight", 1ms, true, true, false},
    };
    save({savedDevice("a")});
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes a failed record with the present time, which restarts the cooldown for each case.
        state->recordProbe("a", std::nullopt, std::nullopt);
        // Copied before the probe, which may overwrite the record. The saved device has no pin, so
        // its probe fails without a request, yet it still leaves a new time, and that is how the
        // test sees that it ran. The forced cases advance 1 ms so that the two times can differ.
        const auto checked = state->probes->at("a").checkedAt;
        state->probesInFlight.set(c.inFlight ? std::set<std::string>{"a"} : std::set<std::string>());
        clock.advance(c.age);
        // The wall clock plays no part.
        clock.setMillisecondsSince1970(clock.millisecondsSince1970() - 86'400'000);
        runToEnd(loop, state->probe({"a"}, c.force));
        EXPECT_EQ(state->probes->at("a").checkedAt != checked, c.probed);
    }
}

TEST_F(AppStateDiscoveryTest, ForgettingADeviceWhileItsProbeRunsRecordsTheAnswerButListsNothing)
{
    MultiHostDevice device{{"gone.local"}};
    device.pin();
    device.host("gone.local").replyTo("system.discoveryInfo", {testing::neverAnswered()});
    save({savedDevice(device.deviceId, "Tovrin", "gone.local")});
    start();
    Task<> probing(loop.get_executor(), state->probe({device.deviceId}, true));
    // The device may be forgotten only once its request has arrived; earlier, the probe would not
    // yet be waiting for an answer.
    ASSERT_TRUE(runUntil(loop, [&] {
        return std::ranges::count(device.host("gone.local").received(), "/trpc/system.discoveryInfo",
                                  &ReceivedRequest::target) > 0;
    }));
    state->config.mutate([&](Config& config) { config.remove(device.deviceId); });
    state->rebuildDevices();
    // Lets the unanswered request run into its time limit, which ends the probe with a failure.
    clock.advance(10s);
    runToEnd(loop, probing);

    // The late result is still recorded under the id and the in-flight mark is cleared, but a
    // record alone does not bring the device back into the list.
    EXPECT_TRUE(state->probes->contains(device.deviceId));
    EXPECT_FALSE(state->probes->at(device.deviceId).identity.has_value());
    EXPECT_TRUE(state->probesInFlight->empty());
    EXPECT_TRUE(state->devices->empty());
}

TEST_F(AppStateDiscoveryTest, ADiscoveryStreamThatNeverPausesStillPublishes)
{
    MultiHostDevice first{{"first.local"}};
    ReplyGate gate;
    first.host("first.local").holdReplies("system.discoveryInfo", gate);
    start();
    int announced = 0;
    // Candidates under Tailscale addresses are left out without a request, so each is one more
    // list from the browser and nothing else.
    const auto announceAnother = [&] {
        ++announced;
        announce("Other " + std::to_string(announced),
                 "100.64." + std::to_string(announced / 250) + "." + std::to_string(announced % 250 + 1) + ".");
    };
    announce("First", "first.local.");
    ASSERT_TRUE(runUntil(loop, [&] { return gate.held() == 1; }));
    // Twenty further lists arrive while the first candidate waits for its reply. Each still
    // contains that candidate, and its running identification has to be kept instead of being
    // started again.
    for (int index = 0; index < 20; ++index) {
        announceAnother();
        testing::runUntilIdle(loop);
    }
    EXPECT_EQ(std::ranges::count(first.host("first.local").received(), "/trpc/system.discoveryInfo",
                                 &ReceivedRequest::target),
              1)
        << "a later list identified the first candidate again";
    // The host was announced with a trailing dot, which is gone here. The other candidates have
    // been dealt with and are no longer pending.
    EXPECT_EQ(*state->pendingNativeHosts, std::set<std::string>{"first.local"});

    gate.open();
    // One more list on every turn of the loop: the browser never pauses.
    ASSERT_TRUE(runUntil(loop, [&] {
        announceAnother();
        return !state->devices->empty();
    }));
    EXPECT_EQ(state->devices->front().id, first.deviceId);
    EXPECT_TRUE(state->pendingNativeHosts->empty());
    // The clock has not moved in this test, so the initial discovery ended without waiting for its
    // two-second window.
    EXPECT_FALSE(*state->initialDiscoveryInProgress);
}

TEST_F(AppStateDiscoveryTest, CandidatesAreIdentifiedAFewAtATimeAndOneThatLeavesIsCancelled)
{
    ReplyGate gate;
    std::vector<std::unique_ptr<MultiHostDevice>> devices;
    std::vector<Candidate> candidates;
    for (int index = 0; index < 20; ++index) {
        const auto host = "device-" + std::to_string(index) + ".local";
        devices.push_back(std::make_unique<MultiHostDevice>(std::vector{host}));
        devices.back()->host(host).holdReplies("system.discoveryInfo", gate);
        candidates.push_back(candidateAt(host));
    }
    const auto asked = [&] {
        return std::ranges::count_if(devices, [](const auto& device) { return device->requestCount() > 0; });
    };
    start();
    // Hands the list over directly, without the browser, so its content and timing are under the
    // test's control.
    state->handleDiscoveryUpdate(candidates);
    ASSERT_TRUE(runUntil(loop, [&] { return gate.held() == 16; }));
    EXPECT_EQ(asked(), 16);
    // Pending covers all 20 candidates, the 4 still waiting for a place as well as the 16 being
    // asked.
    EXPECT_EQ(state->pendingNativeHosts->size(), 20u);

    // The first leaves: its identification ends and the next waiting candidate takes its place.
    const auto firstTask = *state->candidateIdentifications.at(candidates.front());
    // The task of the first candidate was looked up before this, while the candidate was still in
    // both the list and the map.
    candidates.erase(candidates.begin());
    state->handleDiscoveryUpdate(candidates);
    EXPECT_TRUE(firstTask.isCancelled());
    // The 17 are the first 16, including the one that left, plus the one that took over its place.
    ASSERT_TRUE(runUntil(loop, [&] { return asked() == 17; }));

    gate.open();
    // One of the 20 has left, so 19 results are expected; the cancelled identification must not
    // add its own.
    ASSERT_TRUE(runUntil(loop, [&] { return state->mdnsIdentifiedCandidates->size() == 19; }));
    EXPECT_FALSE(state->identifyingCandidates());
    EXPECT_TRUE(state->pendingNativeHosts->empty());
    EXPECT_EQ(state->devices->size(), 19u);

    // The same list again is answered from what was found.
    std::size_t requests = 0;
    // The sum over all devices is taken before and after the repeated list, so a single extra
    // request to any of them would show.
    for (const auto& device : devices)
        requests += device->requestCount();
    state->handleDiscoveryUpdate(candidates);
    // Gives a request the chance to go out before counting; without it the totals would match too
    // easily.
    testing::runUntilIdle(loop);
    std::size_t after = 0;
    for (const auto& device : devices)
        after += device->requestCount();
    EXPECT_EQ(after, requests);
    EXPECT_FALSE(state->identifyingCandidates());
    EXPECT_EQ(state->devices->size(), 19u);
}

TEST_F(AppStateDiscoveryTest, ACandidateThatProvesNoDeviceIsTriedOnceMore)
{
    // A candidate under a Tailscale address is left out without a request.
    start();
    // The first attempt fails at once, but the candidate still counts as being identified because
    // its retry is due after 500 ms. Until then the initial discovery stays open.
    state->handleDiscoveryUpdate({candidateAt("100.64.0.1")});
    testing::runUntilIdle(loop);
    EXPECT_TRUE(state->identifyingCandidates());
    clock.advance(499ms);
    EXPECT_TRUE(state->identifyingCandidates());
    EXPECT_TRUE(*state->initialDiscoveryInProgress);
    // Completes the 500 ms. The retry fails as well, nothing else is waiting, and the initial
    // discovery ends long before its two-second window does.
    clock.advance(1ms);
    testing::runUntilIdle(loop);
    EXPECT_FALSE(state->identifyingCandidates());
    EXPECT_FALSE(*state->initialDiscoveryInProgress);

    // Later, a candidate that proves no device is published at once and tried once more.
    state->handleDiscoveryUpdate({candidateAt("100.64.0.1"), candidateAt("100.64.0.2")});
    testing::runUntilIdle(loop);
    // No host is pending although a retry is still due, so an empty pending set does not mean that
    // identification has finished.
    EXPECT_TRUE(state->pendingNativeHosts->empty());
    EXPECT_TRUE(state->identifyingCandidates());
    clock.advance(500ms);
    testing::runUntilIdle(loop);
    EXPECT_FALSE(state->identifyingCandidates()) << "a second retry is pending";
}

TEST_F(AppStateDiscoveryTest, AnEmptyListEndsTheInitialDiscoveryOnlyAfterTheWindow)
{
    start();
    // Placed here by hand so that the empty list has something to remove; it is cleared even while
    // the initial discovery goes on.
    state->mdnsIdentifiedCandidates.set({identified("a", "a.local")});
    state->handleDiscoveryUpdate({});
    EXPECT_TRUE(state->mdnsIdentifiedCandidates->empty());
    EXPECT_TRUE(*state->initialDiscoveryInProgress);
    // Sets the flag instead of moving the clock, so it is the next empty list, not the timer, that
    // ends the initial discovery.
    state->initialDiscoveryWindowElapsed.set(true);
    state->handleDiscoveryUpdate({});
    EXPECT_FALSE(*state->initialDiscoveryInProgress);
}

TEST_F(AppStateDiscoveryTest, AScanWhoseGenerationMovedOnChangesNothing)
{
    // Only tovrin-2.local reports a version, and every other request gets a 404, including one for
    // the identity procedure. That makes it the one device a scan lists as needing an update.
    defaultHosts.onProcedure("system.version", [](const ReceivedRequest& request) {
        if (request.header("Host") == "tovrin-2.local")
            return DeviceReply::result(R"({"version":"0.9.1","name":"tovrinOS 0.9.1"})");
        return DeviceReply::error(404, "No such procedure");
    });
    start();
    // Devices needing an update are hidden during the initial discovery, so it has to be over
    // before the scans are compared.
    clock.advance(2s);  // the start-up ends
    // The first round shows that an undisturbed scan does find the device; without it, the empty
    // lists of the second round would prove little.
    for (const bool movedOn : {false, true}) {
        SCOPED_TRACE(movedOn ? "moved on" : "current");
        // Removes the result of the previous round, and the refresh carries that over to the shown
        // list.
        state->fallbackUpdateRequiredDevices.set({});
        state->refreshUpdateRequiredDevices();
        Task<> scanning(loop.get_executor(), state->runFallbackScan());
        if (movedOn) {
            // Runs once the scan has taken its generation and waits for the devices.
            asio::post(loop, [&] { state->fallbackDiscoveryGeneration.mutate([](auto& generation) { ++generation; }); });
        }
        runToEnd(loop, scanning);
        // Both lists must be empty exactly when the generation moved on: the overtaken scan drops
        // its result, the current one stores it.
        EXPECT_EQ(state->fallbackUpdateRequiredDevices->empty(), movedOn);
        EXPECT_EQ(state->updateRequiredDevices->empty(), movedOn);
    }
}

TEST_F(AppStateDiscoveryTest, UpdateRequiredDevicesLeaveOutIdentifiedHostsInAnySpelling)
{
    struct Case {
        const char* name;
        // Runs after the fields have been reset, so each case changes only what its name says.
        std::function<void(AppState&)> arrange;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"before the initial check", [](AppState& s) { s.completedInitialReachabilityCheck.set(false); }, {}},
        {"during the initial discovery", [](AppState& s) { s.initialDiscoveryInProgress.set(true); }, {}},
        {"during a rescan", [](AppState& s) { s.scanning.set(true); }, {}},
        {"nothing identified", [](AppState&) {}, {"a.local", "b.local"}},
        {"identified with a trailing dot",
         [](AppState& s) { s.mdnsIdentifiedCandidates.set({identified("x", "A.LOCAL.")}); }, {"b.local"}},
        {"an address of a typed device",
         [](AppState& s) { s.manuallyIdentifiedCandidates.set({{"x", identified("x", "10.0.0.1", {"B.local"})}}); },
         {"a.local"}},
        {"a fresh probe of a saved device",
         [](AppState& s) { s.recordProbe("saved", "a.local", Tovrind::DiscoveryInfo{"saved", "Tovrin", true}); },
         {"b.local"}},
        {"pending and not shown before",
         [](AppState& s) {
             // a.local was on show already and stays although it is pending. b.local is pending
             // too but was not shown before, so it is held back until its identification ends.
             s.updateRequiredDevices.set({{"a.local"}});
             s.pendingNativeHosts.set({"a.local", "b.local"});
         },
         {"a.local"}},
    };
    save({savedDevice("saved", "Tovrin", "saved.local")});
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting point for each case is the one in which the list is shown: initial check
        // done, no discovery or rescan running, nothing identified or pending.
        state->completedInitialReachabilityCheck.set(true);
        state->initialDiscoveryInProgress.set(false);
        state->scanning.set(false);
        state->mdnsIdentifiedCandidates.set({});
        state->manuallyIdentifiedCandidates.set({});
        state->pendingNativeHosts.set({});
        state->probes.set({});
        state->updateRequiredDevices.set({});
        // Given as b, a and A, these must come out as a.local and b.local: sorted, and with the
        // two spellings of one host shown once.
        state->fallbackUpdateRequiredDevices.set({{"b.local"}, {"a.local"}, {"A.local"}});
        c.arrange(*state);
        state->refreshUpdateRequiredDevices();
        std::vector<std::string> shown;
        for (const auto& device : *state->updateRequiredDevices)
            shown.push_back(device.host);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(AppStateDiscoveryTest, ARescanLastsTwoSecondsAndHidesUpdateRequiredDevicesMeanwhile)
{
    start();
    clock.advance(2s);
    state->fallbackUpdateRequiredDevices.set({{"old.local"}});
    state->refreshUpdateRequiredDevices();
    ASSERT_EQ(state->updateRequiredDevices->size(), 1u);

    Task<> scanning(loop.get_executor(), state->scan());
    // Lets the rescan set its flag and hide the list before either is checked.
    testing::runUntilIdle(loop);
    EXPECT_TRUE(*state->scanning);
    EXPECT_TRUE(state->updateRequiredDevices->empty());
    runToEnd(loop, state->scan());  // a second scan returns at once
    // The two seconds count from the start of the first scan: 1,999 ms leave it running and one
    // more ends it. The second call has returned by now and must not have ended the first.
    clock.advance(1999ms);
    EXPECT_FALSE(scanning.isFinished());
    clock.advance(1ms);
    runToEnd(loop, scanning);
    EXPECT_FALSE(*state->scanning);
    EXPECT_EQ(*state->fallbackDiscoveryGeneration, 3);
}

TEST_F(AppStateDiscoveryTest, ACancelledRescanEndsTheSearch)
{
    start();
    clock.advance(2s);
    Task<> scanning(loop.get_executor(), state->scan());
    // The rescan has to be waiting inside its two seconds when it is cancelled, which the
    // assertion below confirms.
    testing::runUntilIdle(loop);
    ASSERT_TRUE(*state->scanning);
    scanning.cancel();
    // The cancellation reaches whoever awaits the rescan, yet the scanning flag must be cleared on
    // that path too. If it stayed set, the list of devices needing an update would remain hidden.
    EXPECT_THROW(runToEnd(loop, scanning), CancellationError);
    EXPECT_FALSE(*state->scanning);

    state->fallbackUpdateRequiredDevices.set({{"old.local"}});
    state->refreshUpdateRequiredDevices();
    EXPECT_EQ(state->updateRequiredDevices->size(), 1u) << "the list is no longer held back";
}

// A current device answers system.version at its default name too; only one that lacks the
// identity procedure is listed as needing an update.
TEST_F(AppStateDiscoveryTest, ACurrentDeviceAtADefaultNameIsNeverListedAsNeedingAnUpdate)
{
    // Both names report the same version, so the version cannot tell them apart. What does is the
    // identity procedure below, which only tovrin.local answers.
    defaultHosts.onProcedure("system.version", [](const ReceivedRequest& request) {
        const auto host = request.header("Host").value_or("");
        if (host == "tovrin.local" || host == "tovrin-2.local")
            return DeviceReply::result(R"({"version":"1.4.0","name":"tovrinOS 1.4"})");
        return DeviceReply::error(404, "No such procedure");
    });
    const std::string identity =
        json::Json{{"id", "current-device"}, {"caCertificate", defaultHosts.authority().pem()}}.dump();
    // The identity is captured by value, so the handler does not depend on the lifetime of the
    // local string.
    defaultHosts.onProcedure("system.localHttpsIdentity", [identity](const ReceivedRequest& request) {
        if (request.header("Host").value_or("") == "tovrin.local")
            return DeviceReply::result(identity);
        return DeviceReply::error(404, "No such procedure");
    });
    start();
    // Every name answers at once, so the scan ends without the clock moving.
    ASSERT_TRUE(runUntil(loop, [&] { return !state->fallbackUpdateRequiredDevices->empty(); }));
    // The scan has its result, but the shown list is held back until the initial discovery is
    // over, two seconds after the start.
    clock.advance(2s);
    std::vector<std::string> listed;
    for (const auto& device : *state->updateRequiredDevices)
        listed.push_back(device.host);
    EXPECT_EQ(listed, std::vector<std::string>{"tovrin-2.local"});
}

TEST_F(AppStateDiscoveryTest, DestroyingTheStateWithWorkPendingRunsNoCallback)
{
    MultiHostDevice device{{"slow.local"}};
    device.pin();
    device.host("slow.local").replyTo("system.discoveryInfo", {testing::neverAnswered()});
    MultiHostDevice candidate{{"candidate.local"}};
    candidate.host("candidate.local").replyTo("system.discoveryInfo", {testing::neverAnswered()});
    save({savedDevice(device.deviceId, "Tovrin", "slow.local")});
    start();
    // Starts an identification that gets no answer. Together with the probe from the start-up
    // check at 250 ms, two different kinds of work are pending at shutdown.
    state->handleDiscoveryUpdate({candidateAt("candidate.local")});
    clock.advance(250ms);
    ASSERT_TRUE(runUntil(loop, [&] { return !device.host("slow.local").received().empty(); }));
    ASSERT_TRUE(state->probesInFlight->contains(device.deviceId));

    // A request that is never answered ends at its own time limit, cancelled or not.
    Task<> shuttingDown(loop.get_executor(), state->shutdown());
    // Without this the shutdown would keep waiting, since the two requests are not answered and
    // the clock moves only by hand.
    clock.advance(10s);
    runToEnd(loop, shuttingDown);
    // The counter is detached while the state still exists, because the registrar belongs to the
    // state.
    state->registrar.removeObserver(counter);
    std::weak_ptr<AppState> weak = state;
    state.reset();
    // Shows that no task or callback still shares ownership of the state after the shutdown.
    EXPECT_TRUE(weak.expired());
    counter.counts.clear();
    // A minute gives any timer left behind the time to fire, and the count of sleepers confirms
    // that none is waiting.
    clock.advance(1min);
    testing::runUntilIdle(loop);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(AppStateDiscoveryTest, AnIdentityWhoseSaveFailedIsMergedAtTheNextPublish)
{
    MultiHostDevice first{{"first-new.local"}};
    MultiHostDevice second{{"second-new.local"}};
    first.pin();
    second.pin();
    save({savedDevice(first.deviceId, "Tovrin", "first-old.local"), savedDevice(second.deviceId, "Tovrin", "second-old.local")});
    start();
    // Set after start, so the first configuration is stored normally and only the merge of the new
    // hosts fails.
    files->replaceFailure = std::errc::no_space_on_device;
    const std::vector<Candidate> candidates{candidateAt("first-new.local", first.deviceId),
                                            candidateAt("second-new.local", second.deviceId)};
    state->handleDiscoveryUpdate(candidates);
    ASSERT_TRUE(runUntil(loop, [&] { return state->mdnsIdentifiedCandidates->size() == 2; }));

    EXPECT_EQ(*state->configStorageIssue, Config::StorageIssue::saveFailed);
    // The failed save leaves the old host in the configuration, while the device list below still
    // shows both devices online from what discovery found.
    EXPECT_EQ(state->config->savedDevices().at(first.deviceId).host, "first-old.local");
    EXPECT_EQ(state->devices->size(), 2u);
    for (const auto& device : *state->devices)
        EXPECT_EQ(device.reachability, DeviceReachability::online);

    files->replaceFailure.reset();
    auto more = candidates;
    // The additional candidate changes the list and so brings about another publish, while the two
    // known devices need no new request. That publish repeats the merge, and this time both new
    // hosts are saved.
    more.push_back(candidateAt("100.64.0.1"));  // published without a request
    state->handleDiscoveryUpdate(more);
    EXPECT_EQ(state->config->savedDevices().at(first.deviceId).host, "first-new.local");
    EXPECT_EQ(state->config->savedDevices().at(second.deviceId).host, "second-new.local");
}

TEST_F(AppStateDiscoveryTest, ACandidateWithoutTXTValuesIsStillIdentified)
{
    MultiHostDevice device{{"bare.local"}};
    start();
    // The second candidate has an empty host and must not appear among the results. The first
    // carries no id, so the id expected below has to come from the device's own reply.
    state->handleDiscoveryUpdate({Candidate{"bare.local", {}, "Bare", std::nullopt, std::nullopt, std::nullopt},
                                  Candidate{"", {}, "", std::nullopt, std::nullopt, std::nullopt}});
    ASSERT_TRUE(runUntil(loop, [&] { return !state->mdnsIdentifiedCandidates->empty(); }));
    EXPECT_EQ(identifiedHosts(), std::vector<std::string>{"bare.local"});
    EXPECT_EQ(state->devices->front().id, device.deviceId);
}

}
}
