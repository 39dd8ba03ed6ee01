/*
 * Launches AppState against a scripted Keychain, DNS service and clock, then checks which devices,
 * sessions and marks it ends up with. What start() reads has to be in place before it is called:
 * saved devices, stored sessions, scripted answers and observers. After that a test moves the
 * state on by advancing the clock or by running one of its tasks to its end. Tests that loop over
 * cases launch once per case, so each round stops the state and removes its device before the
 * next.
 */
#include "tests/app/state/AppStateTest.h"

#include "tests/support/MultiHostDevice.h"
#include "tests/support/Replaced.h"
#include "tests/support/ScriptedGenericPasswordStore.h"

namespace tovrin {
namespace {

using testing::AppStateTest;
using testing::ItemOperation;
using testing::MultiHostDevice;
using testing::runOnOwnLoop;
using testing::runToEnd;
using testing::ScriptedKeychain;

// The status the tests script for a Keychain read that fails without telling whether a session is
// stored; the state then marks the device id instead of treating the session as missing.
constexpr int errSecInteractionNotAllowed = -25308;

class AppStateStartupTest : public AppStateTest {};

TEST_F(AppStateStartupTest, FieldsStartAtTheirInitialValues)
{
    start();
    EXPECT_TRUE(state->devices->empty());
    EXPECT_TRUE(state->updateRequiredDevices->empty());
    EXPECT_FALSE(state->configStorageIssue->has_value());
    EXPECT_TRUE(state->config->savedDevices().empty());
    EXPECT_EQ(*state->fallbackDiscoveryGeneration, 1);  // the launch's scan
    EXPECT_TRUE(*state->initialDiscoveryInProgress);
    EXPECT_FALSE(*state->initialDiscoveryWindowElapsed);
    EXPECT_FALSE(*state->completedInitialReachabilityCheck);
    EXPECT_FALSE(*state->scanning);
    EXPECT_FALSE(*state->healthCheckRunning);
    EXPECT_FALSE(*state->networkVolumeAccessPrimed);
    EXPECT_FALSE(state->identifyingCandidates());
    // count() drops the unit, so these two checks hold only while the constants keep their unit as
    // well as their length.
    EXPECT_EQ(AppState::probeFreshness.count(), 150.0);
    EXPECT_EQ(AppState::probeCooldown.count(), 30.0);
}

// The mark and the session are independent: a failed read sets the mark whether or not a session
// can still be restored, while found, missing and invalid answers leave the id unmarked.
TEST_F(AppStateStartupTest, EachSessionReadIsRestoredByItsAnswer)
{
    struct Case {
        const char* name;
        std::function<void(testing::ScriptedGenericPasswordStore&, const std::string&)> arrange;
        bool session;
        bool marked;
    };
    const Case cases[] = {
        {"found", [](auto&, const std::string& id) { runOnOwnLoop(Keychain::setSession(sessionOf(id), id)); }, true, false},
        {"unavailable with a cached session",
         [](auto& store, const std::string& id) {
             // The session is stored first and only then is the failure scripted, so the read at
             // launch fails although a session was set. Both expectations are true: the session is
             // restored and the id is still marked for a retry.
             runOnOwnLoop(Keychain::setSession(sessionOf(id), id));
             store.answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed);
         },
         true, true},
        {"unavailable", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed); },
         false, true},
        {"missing", [](auto&, auto&) {}, false, false},
        {"invalid", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, 0); }, false, false},
    };
    // A new device id for each case keeps a session stored by an earlier case from answering this
    // one's read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = ScriptedKeychain::uniqueDeviceId();
        save({savedDevice(id)});
        c.arrange(keychain.store(), id);
        start();
        EXPECT_EQ(state->sessions->contains(id), c.session);
        EXPECT_EQ(state->unavailableSessionIds->contains(id), c.marked);
        stop();
        // Without this the device would stay in the shared configuration, and the next case's
        // launch could load it too.
        Config::load(platform::bundle::applicationGroupIdentifier).config.remove(id);
    }
}

TEST_F(AppStateStartupTest, RetryTakesEachDefiniteAnswerAndKeepsTheMarkOtherwise)
{
    struct Case {
        const char* name;
        std::function<void(testing::ScriptedGenericPasswordStore&, const std::string&)> answer;
        bool session;
        bool marked;
    };
    const Case cases[] = {
        {"found", [](auto&, const std::string& id) { runOnOwnLoop(Keychain::setSession(sessionOf(id), id)); }, true, false},
        {"missing", [](auto&, auto&) {}, false, false},
        {"still unavailable",
         [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed); }, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = ScriptedKeychain::uniqueDeviceId();
        save({savedDevice(id)});
        // This one failure is used up by the launch, which leaves the id marked with no session;
        // the retry below then meets the answer of the case.
        keychain.store().answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed);
        start();
        // The retry reads only for marked ids, so without the mark the case would prove nothing.
        ASSERT_TRUE(state->unavailableSessionIds->contains(id));
        c.answer(keychain.store(), id);
        runToEnd(loop, state->retryUnavailableSessions());
        EXPECT_EQ(state->sessions->contains(id), c.session);
        EXPECT_EQ(state->unavailableSessionIds->contains(id), c.marked);
        stop();
        Config::load(platform::bundle::applicationGroupIdentifier).config.remove(id);
    }
}

TEST_F(AppStateStartupTest, TheListAndDiscoveryStartWithoutWaitingForTheKeychain)
{
    using namespace std::chrono_literals;
    const auto first = ScriptedKeychain::uniqueDeviceId();
    const auto second = ScriptedKeychain::uniqueDeviceId();
    save({savedDevice(first, "First", "first.local"), savedDevice(second, "Second", "second.local")});
    runOnOwnLoop(Keychain::setSession(sessionOf(first), first));
    runOnOwnLoop(Keychain::setSession(sessionOf(second), second));
    // Set after both sessions are stored, so that the delay falls on the reads made by the launch.
    keychain.store().answerAfter(2s);
    start();

    // The clock has not moved since the launch, so no read has answered yet: both devices are
    // already listed as connecting, and there are no sessions.
    ASSERT_EQ(state->devices->size(), 2u);
    for (const auto& device : *state->devices)
        EXPECT_EQ(device.connection, ConnectionState::connecting) << device.id;
    dns->runQueue();
    EXPECT_EQ(std::ranges::count(dns->calls(), testing::FakeDNSService::Call::Kind::browse,
                                 &testing::FakeDNSService::Call::kind),
              1);
    EXPECT_TRUE(state->sessions->empty());

    // One step of two seconds covers both the discovery window and the first read. Had the window
    // been started only after the reads, it would still be open here.
    clock.advance(2s);
    EXPECT_TRUE(*state->initialDiscoveryWindowElapsed) << "the start-up's steps waited for the Keychain";
    EXPECT_FALSE(state->sessions->empty()) << "the first read has answered";
    // The second read may run beside the first or after it, so up to two more steps are allowed,
    // ending as soon as both sessions are there.
    for (int step = 0; step < 2 && state->sessions->size() < 2; ++step)
        clock.advance(2s);
    EXPECT_EQ(state->sessions->size(), 2u);
    for (const auto& device : *state->devices)
        EXPECT_EQ(device.connection, ConnectionState::connected) << device.id;
}

TEST_F(AppStateStartupTest, RetryWithNothingUnavailableReadsNothing)
{
    save({savedDevice(ScriptedKeychain::uniqueDeviceId())});
    start();
    const auto reads = keychain.store().calls().size();
    // Clears the changes counted during the launch, so that whatever is counted below comes from
    // the retry.
    counter.counts.clear();
    runToEnd(loop, state->retryUnavailableSessions());
    EXPECT_EQ(keychain.store().calls().size(), reads);
    EXPECT_TRUE(counter.counts.empty());
}

TEST_F(AppStateStartupTest, ADamagedSavedDeviceFileIsShownAndLeftAlone)
{
    const auto file = Config::load(platform::bundle::applicationGroupIdentifier).config.fileURL();
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_directory(file);  // a folder where the file should be: unreadable
    start();
    EXPECT_EQ(*state->configStorageIssue, Config::StorageIssue::unreadable);
    EXPECT_TRUE(state->config->savedDevices().empty());
    // Still a folder, so the launch did not write an empty configuration over what it could not
    // read.
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(AppStateStartupTest, AnotherBundleReadsTheApplicationSupportFolder)
{
    auto config = Config::load().config;
    config.save(savedDevice("outside-the-group"));
    save({savedDevice("in-the-group")});
    auto bundle = platform::bundle::Bundle::built();
    bundle.identifier = "com.example.other";
    {
        // The replacement needs to last only for the launch, where the folder is chosen; the
        // checks below look at the configuration already loaded.
        const testing::Replaced mainBundle(&platform::bundle::Bundle::replaceMain, bundle);
        start();
    }
    EXPECT_TRUE(state->config->savedDevices().contains("outside-the-group"));
    EXPECT_FALSE(state->config->savedDevices().contains("in-the-group"));
}

TEST_F(AppStateStartupTest, EveryRestoredSessionStartsItsBackgroundSynchronisation)
{
    const auto first = ScriptedKeychain::uniqueDeviceId();
    const auto second = ScriptedKeychain::uniqueDeviceId();
    save({savedDevice(first), savedDevice(second)});
    runOnOwnLoop(Keychain::setSession(sessionOf(first), first));
    // What runs there are, and in which mode, shows in the marks of the runs.
    struct Marks final : Observer {
        // A reference, because the observer is made before start() sets the fixture's pointer; a
        // copy taken now would not follow it.
        const std::shared_ptr<AppState>& state;
        std::vector<std::set<std::string>> inProgress;
        bool foreground = false;
        explicit Marks(const std::shared_ptr<AppState>& state) : state(state) {}
        void fieldChanged(std::string_view field) override
        {
            if (field == "mountsInProgress")
                inProgress.push_back(*state->mountsInProgress);
            // Once true it stays true, so a foreground run that has already ended still shows.
            foreground = foreground || !state->foregroundMounts->empty();
        }
    } marks(state);
    observers.push_back(&marks);
    start();
    // The first device enters the set and leaves it again. The second has no stored session, so it
    // never appears.
    EXPECT_EQ(marks.inProgress, (std::vector<std::set<std::string>>{{first}, {}}));
    EXPECT_FALSE(marks.foreground);
}

TEST_F(AppStateStartupTest, ShutdownEndsTheTasksThatHoldTheState)
{
    MultiHostDevice device{{"held.local"}};
    device.pin();
    // The request stays open, which keeps the synchronisation, and the state it holds, alive until
    // shutdown.
    device.host("held.local").replyTo("user.get", {testing::neverAnswered()});
    save({savedDevice(device.deviceId, "Tovrin", "held.local")});
    runOnOwnLoop(Keychain::setSession(sessionOf(device.deviceId), device.deviceId));
    start();
    // Shutdown has to meet a task that is truly under way, so the test waits until the host has
    // received the request.
    ASSERT_TRUE(testing::runUntil(loop, [&] {
        return std::ranges::count(device.host("held.local").received(), "/trpc/user.get", &testing::ReceivedRequest::target) > 0;
    }));
    ASSERT_FALSE(state->mountsInProgress->empty());
    runToEnd(loop, state->shutdown());
    EXPECT_TRUE(state->mountsInProgress->empty()) << "shutdown ended before a task it started";
    // Taken while the state is alive; once stop() lets go of the fixture's pointer, it expires
    // only if no task still owns the state.
    std::weak_ptr<AppState> weak = state;
    stop();
    EXPECT_TRUE(weak.expired());
    clock.advance(std::chrono::minutes(1));  // the HTTP layer's own deadlines
    EXPECT_EQ(clock.sleepers(), 0u);
}

}
}
