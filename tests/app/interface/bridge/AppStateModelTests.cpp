/*
 * Runs a real AppState on the model's thread and checks both ways across to the GUI thread: work
 * goes over through run() and its completion comes back, and changes of the state arrive as
 * snapshots with signals. Completions are delivered by the GUI thread's event loop, so a test has
 * to wait with eventually(), which keeps that loop turning; blocking instead would hold them up.
 * change() wraps this round trip for the tests that only alter the state.
 */
#include "app/interface/bridge/AppStateModel.h"
#include "app/state/AppState.h"
#include "core/Clock.h"
#include "kit/api/discovery/DefaultHostScan.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/support/FakeDNSService.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedKeychain.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TemporaryHome.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// The real state on the model's thread, on a manual clock that nobody advances: nothing of the
// start-up's timing happens while a test runs.
class AppStateModelTest : public ::testing::Test {
protected:
    // The simulated device serves the default host names before the model is made, so they are in
    // place when the state starts.
    AppStateModelTest()
    {
        for (auto name : Tovrind::defaultHostNames)
            defaultHosts.serveAs(std::string(name));
        // The clock needs the loop, which the model hands to this function, so it can't be made
        // any earlier.
        model = std::make_unique<AppStateModel>([this](boost::asio::io_context& loop) {
            clock = std::make_unique<tovrin::testing::ManualClock>(loop);
            auto state = AppState::make(
                {.mainLoop = loop.get_executor(), .dnsService = std::make_unique<tovrin::testing::FakeDNSService>(loop),
                 .files = platform::files::FileSystem::real(),
                 // No wakes: the machine's logind is no part of these tests.
                 .watchWakes = [](std::function<void()>) { return std::shared_ptr<void>(); }});
            // Kept as a weak pointer, so that the fixture doesn't hold the state alive and a test
            // can see when it is gone.
            made = state;
            return state;
        });
    }
    ~AppStateModelTest() override
    {
        // A test may have called quit() already. The work of this second call is then refused, and
        // the model has to bear being told to quit twice.
        quit();
        model.reset();
        clock.reset();
        platform::http::testing::removeLoopbackRoutes();
    }

    void quit()
    {
        // The shared probe sessions end on the loop they were made on, before it stops, so that
        // the next test makes its own.
        model->run(nullptr, [](auto) -> boost::asio::awaitable<void> {
            tovrin::testing::endSharedProbeSessions();
            co_return;
        }, nullptr);
        model->quit();
    }

    // Work that waits until it is cancelled, and says when it was.
    static StateBridge::Work untilCancelled(std::atomic<bool>& cancelled)
    {
        // The flag is written on the state thread and read on the test's, hence atomic. It is held
        // by reference, so it must outlive the work: the tests cancel or quit before they return.
        return [&cancelled](std::shared_ptr<AppState>) -> boost::asio::awaitable<void> {
            try {
                // No test lasts an hour, so cancellation alone ends this wait.
                co_await sleepFor(std::chrono::hours(1));
            } catch (const CancellationError&) {
                cancelled = true;
                // Thrown on so that the work ends as cancelled and not as a success.
                throw;
            }
        };
    }

    // Runs `change` on the state thread and waits for its completion here.
    void change(std::function<void(AppState&)> change)
    {
        // A plain bool is enough, as the completion runs on the thread that waits for it.
        bool done = false;
        model->run(nullptr, [change](std::shared_ptr<AppState> state) -> boost::asio::awaitable<void> {
            change(*state);
            co_return;
        }, [&](std::exception_ptr) { done = true; });
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(eventually([&] { return done; }));
    }

    tovrin::testing::TemporaryHome home;
    tovrin::testing::ScriptedKeychain keychain;
    tovrin::testing::SimulatedDevice defaultHosts;
    std::unique_ptr<tovrin::testing::ManualClock> clock;
    std::weak_ptr<AppState> made;
    std::unique_ptr<AppStateModel> model;
};

TEST_F(AppStateModelTest, ChangesArriveAsOneSnapshotPerTurnAndSignalOnlyWhatDiffers)
{
    int snapshots = 0;
    QObject::connect(model.get(), &AppStateModel::snapshotChanged, [&] { ++snapshots; });
    int scanning = 0;
    QObject::connect(model.get(), &AppStateModel::scanningChanged, [&] { ++scanning; });
    int issue = 0;
    QObject::connect(model.get(), &AppStateModel::configStorageIssueChanged, [&] { ++issue; });
    int devices = 0;
    QObject::connect(model.get(), &AppStateModel::devicesChanged, [&] { ++devices; });

    // Both values are set without a suspension between them, so they fall into one turn and share
    // a snapshot.
    change([](AppState& state) {
        state.scanning.set(true);
        state.configStorageIssue.set(Config::StorageIssue::saveFailed);
    });
    // Read as soon as change() returns, which works only if the snapshot arrives no later than the
    // completion of the work that caused it.
    EXPECT_TRUE(model->snapshot().scanning);
    EXPECT_EQ(model->snapshot().configStorageIssue, Config::StorageIssue::saveFailed);
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(scanning, 1);
    EXPECT_EQ(issue, 1);
    EXPECT_EQ(devices, 0);

    // Notified, but nothing the views read has changed.
    change([](AppState& state) {
        state.scanning.set(true);
        state.pendingNativeHosts.mutate([](auto& hosts) { hosts.insert("tovrin.local"); });
    });
    // The counts stay at 1: true set over true, and a host added to pendingNativeHosts, leave the
    // snapshot as it was.
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(scanning, 1);
}

TEST_F(AppStateModelTest, WorkRunsOnTheStateThreadAndItsOutcomeComesBackOnTheGuiThread)
{
    std::atomic<bool> ranElsewhere = false;
    std::exception_ptr failure;
    bool onGuiThread = false;
    bool done = false;
    model->run(nullptr, [&](std::shared_ptr<AppState>) -> boost::asio::awaitable<void> {
        ranElsewhere = QThread::currentThread() != QCoreApplication::instance()->thread();
        throw std::runtime_error("refused");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself and not the awaited work.
        co_return;
    }, [&](std::exception_ptr thrown) {
        failure = thrown;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return done; }));
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(onGuiThread);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
}

TEST_F(AppStateModelTest, NoOutcomeReachesADestroyedReceiverOrACancelledRequest)
{
    std::atomic<bool> cancelled = false;
    bool cancelledDone = false;
    auto handle = model->run(nullptr, untilCancelled(cancelled), [&](std::exception_ptr) { cancelledDone = true; });
    bool orphanDone = false;
    auto receiver = std::make_unique<QObject>();
    model->run(receiver.get(), [](auto) -> boost::asio::awaitable<void> { co_return; },
               [&](std::exception_ptr) { orphanDone = true; });
    // No event is processed between run() and here, so the completion can't have been delivered
    // before its receiver is gone.
    receiver.reset();
    handle.cancel();

    // Waits until the work has really seen the cancel, so that a missing completion can't be put
    // down to work still running.
    ASSERT_TRUE(eventually([&] { return cancelled.load(); }));
    change([](AppState&) {});  // every earlier outcome has come back by now
    EXPECT_FALSE(cancelledDone);
    EXPECT_FALSE(orphanDone);
}

TEST_F(AppStateModelTest, QuitCancelsTheWorkDestroysTheStateAndRefusesMore)
{
    std::atomic<bool> cancelled = false;
    bool done = false;
    model->run(nullptr, untilCancelled(cancelled), [&](std::exception_ptr) { done = true; });
    // A round trip to the state thread: the work above was handed over first, so it is already
    // waiting when quit() comes.
    change([](AppState&) {});
    ASSERT_FALSE(made.expired());

    quit();
    // Checked without waiting, because the work must have ended and the state must be gone by the
    // time quit() returns.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(made.expired());

    bool refusedRan = false;
    model->run(nullptr, [&](auto) -> boost::asio::awaitable<void> {
        refusedRan = true;
        co_return;
    }, [&](std::exception_ptr) { refusedRan = true; });
    // Gives any completion queued for this thread its chance to run, without which the two checks
    // below would prove little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    EXPECT_FALSE(refusedRan);
}

}
}
