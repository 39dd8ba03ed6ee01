// The engine's headers come before Qt's, whose "emit" macro they would otherwise meet.
#include "platform/updates/Updater.h"
#include "tests/support/RunLoop.h"

#include "app/updates/UpdateController.h"
#include "core/Asio.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/app/updates/UpdateUserDriverTest.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/UpdateSigningKey.h"

#include <QElapsedTimer>

#include <future>
#include <thread>

namespace tovrin::updates::testing {
namespace {

using platform::updates::UpdateNotFoundError;
using platform::updates::UpdaterError;
using platform::updates::UserUpdateChoice;
using tovrin::testing::ScriptedUpdater;

constexpr std::string_view availableKey = "availableUpdateVersion";

platform::defaults::UserDefaults defaults()
{
    return platform::defaults::UserDefaults::standard();
}

// Changes only the version and keeps the rest of the current bundle, such as the display version
// 1.18. The fixture's destructor drops the replacement.
void setBundleVersion(const std::string& version)
{
    auto bundle = platform::bundle::Bundle::main();
    bundle.version = version;
    platform::bundle::Bundle::replaceMain(bundle);
}

// The controller on a scripted engine that runs on the GUI thread itself; what the engine tells
// the window still arrives through the GUI thread's event queue.
class UpdateControllerTest : public UpdateUserDriverTest {
protected:
    // The make function reads startFailure when it runs, not here, so a test must set startFailure
    // before started(). It captures the fixture and so must not outlive the test.
    UpdateEngine scriptedEngine()
    {
        return {.make =
                    [this](std::shared_ptr<platform::updates::UserDriver> driver) {
                        auto engine = std::make_shared<ScriptedUpdater>(std::move(driver));
                        engine->startFailure = startFailure;
                        // The returned pointer owns the engine. This one only lets the test drive
                        // it, and is valid only while the controller's side still holds the
                        // engine.
                        scripted = engine.get();
                        return engine;
                    },
                .post = [](std::function<void()> work) { work(); }};
    }

    UpdateController& started()
    {
        controller = std::make_unique<UpdateController>(scriptedEngine(), driver);
        controller->start();
        deliver();
        return *controller;
    }

    // Runs the events already queued for this thread without waiting for more. Call it before
    // reading the effect of an engine call.
    static void deliver() { QCoreApplication::sendPostedEvents(); }

    std::optional<UpdaterError> startFailure;
    ScriptedUpdater* scripted = nullptr;
    std::unique_ptr<UpdateController> controller;
};

// A stored version is kept only when the whole text reads as an integer above the bundle's: 120
// over 118 stays, 120 over 120 goes. "+120" is accepted and returned unchanged, while spaces,
// letters, dots or an empty text disqualify it, and so does 9223372036854775808, one above the
// largest signed 64-bit value. A bundle version that is no integer cannot be compared, so the
// stored one goes too.
TEST_F(UpdateControllerTest, AStoredVersionStaysOnlyWhileItIsANewerBuild)
{
    const struct {
        std::optional<std::string> stored;
        std::string bundle;
        bool kept;
    } cases[] = {
        {"120", "118", true},
        {"+120", "118", true},
        {"120", "120", false},
        {"120", "121", false},
        {"1.2.0", "118", false},
        {"", "118", false},
        {" 120", "118", false},
        {"120a", "118", false},
        {"9223372036854775808", "118", false},
        {"120", "1.0.3", false},
        {"120", "", false},
        {std::nullopt, "118", false},
    };
    for (const auto& c : cases) {
        setBundleVersion(c.bundle);
        // The last row stores nothing and counts on the row before it having removed the key.
        if (c.stored)
            defaults().setString(availableKey, *c.stored);
        const auto stored = UpdateController::storedAvailableUpdateVersion();
        const std::string name = c.stored.value_or("none") + " / " + c.bundle;
        EXPECT_EQ(stored, c.kept ? c.stored : std::nullopt) << name;
        // Reading also cleans up: a version that was not returned must be gone from the defaults
        // after the call.
        EXPECT_EQ(defaults().string(availableKey), stored) << name;
    }
}

TEST_F(UpdateControllerTest, TheMenuReadsTheVersionRememberedAtLaunch)
{
    defaults().setString(availableKey, "120");
    EXPECT_EQ(UpdateController(scriptedEngine(), driver).availableUpdateVersion(), "120");
}

// The changes add up to 4: 120 found, cleared by no update, 121 found, cleared by the install. The
// failed check adds none, since an error says nothing about whether 120 is still on offer.
TEST_F(UpdateControllerTest, FoundUpdatesSetTheAvailableVersionAndOnlyNoUpdateOrAnInstallClearIt)
{
    auto& controller = started();
    int changes = 0;
    QObject::connect(&controller, &UpdateController::changed, [&] { ++changes; });
    scripted->findUpdate(item("120"), {});
    deliver();
    EXPECT_EQ(controller.availableUpdateVersion(), "120") << "the machine version, not v120";
    EXPECT_EQ(defaults().string(availableKey), "120");
    scripted->fail(UpdaterError("Tovrin could not check for updates."));
    deliver();
    EXPECT_EQ(controller.availableUpdateVersion(), "120");
    scripted->findNoUpdate(UpdateNotFoundError("You’re up to date!", "", UpdateNotFoundError::unknown, std::nullopt));
    deliver();
    EXPECT_EQ(controller.availableUpdateVersion(), std::nullopt);
    EXPECT_EQ(defaults().string(availableKey), std::nullopt);
    scripted->findUpdate(item("121"), {});
    scripted->installed(true);
    deliver();
    EXPECT_EQ(controller.availableUpdateVersion(), std::nullopt);
    EXPECT_EQ(changes, 4);
}

TEST_F(UpdateControllerTest, TheMenuChecksWhenTheEngineCanElseBringsTheWindowForward)
{
    auto& controller = started();
    EXPECT_EQ(scripted->answers().automaticChecks, true);
    EXPECT_TRUE(controller.canCheckForUpdates());
    controller.checkForUpdates();
    deliver();
    EXPECT_EQ(scripted->userChecks(), 1u);
    ASSERT_TRUE(driver->windowController());
    EXPECT_EQ(window().step().title, "Checking for updates…");

    // Connected only now, because the window exists once the first check has shown its step. The
    // found update raises it once, the click once more.
    int raised = 0;
    QObject::connect(driver->windowController(), &UpdateWindowController::raiseRequested, [&] { ++raised; });
    scripted->canCheck = false;
    scripted->findUpdate(item("120"), {.userInitiated = true});
    deliver();
    EXPECT_FALSE(controller.canCheckForUpdates()) << "the menu item is disabled";
    // The call decides for itself and does not rely on the disabled menu item: it starts no second
    // check and raises the window.
    controller.checkForUpdates();
    deliver();
    EXPECT_EQ(scripted->userChecks(), 1u);
    EXPECT_EQ(raised, 2) << "shown, then brought forward";
}

TEST_F(UpdateControllerTest, AnEngineThatCannotStartSaysSoInTheWindow)
{
    startFailure = UpdaterError("The update configuration of this build is not valid.");
    started();
    ASSERT_TRUE(driver->windowController());
    EXPECT_EQ(window().step().title, "Software Update is unavailable");
    EXPECT_EQ(window().step().message, "The update configuration of this build is not valid.");
}

// Runs `work` on the engine's thread and waits for it.
void onEngine(asio::io_context& loop, std::function<void()> work)
{
    std::promise<void> done;
    asio::post(loop, [&] {
        work();
        done.set_value();
    });
    // The wait keeps the captured references alive until the work has run. On the engine's own
    // thread it would block forever, waiting for work that only that thread can run.
    done.get_future().wait();
}

// Lets the GUI thread handle events between looks at the condition. Gives up after 30 seconds, and
// a last look decides the result.
bool untilOnGUI(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

TEST_F(UpdateControllerTest, ADoubleClickAndACloseSendOneInstallAcrossTheThreads)
{
    asio::io_context loop;
    // Keeps run() from returning while the queue is empty, which would end the engine thread
    // before the controller posts anything.
    auto working = asio::make_work_guard(loop);
    std::thread engineThread([&] { loop.run(); });
    {
        UpdateController controller({.make = scriptedEngine().make,
                                     .post = [&](std::function<void()> work) { asio::post(loop, std::move(work)); }},
                                    driver);
        controller.start();
        ASSERT_TRUE(untilOnGUI([&] { return controller.canCheckForUpdates(); }));
        onEngine(loop, [&] { scripted->findUpdate(item("120"), {.userInitiated = true}); });
        ASSERT_TRUE(untilOnGUI([&] { return driver->windowController() != nullptr; }));
        window().press(button("Install Update"));
        window().press(button("Install Update"));
        window().requestClose();
        std::vector<UserUpdateChoice> choices;
        // Queued behind whatever the presses posted, and the loop runs on one thread, so the
        // choices are complete when read.
        onEngine(loop, [&] { choices = scripted->answers().choices; });
        EXPECT_EQ(choices, std::vector{UserUpdateChoice::install});
    }
    // Only after the controller is gone, so the loop can still run work left by its destruction.
    // Without the reset, run() would not return and join() would hang.
    working.reset();
    engineThread.join();
}

TEST_F(UpdateControllerTest, ABuildThatDoesNotUpdateItselfNeverAsksTheNetworkAndKeepsTheMenuItemDisabled)
{
    asio::io_context loop;
    tovrin::testing::ManualClock clock(loop);
    tovrin::testing::SimulatedDevice server({.names = {"updates.tovrin.test"}});
    server.serveAs("updates.tovrin.test");
    const tovrin::testing::UpdateSigningKey key;
    // Feed and key are filled in, so the path outside an installation is what must keep the engine
    // from checking.
    auto bundle = platform::bundle::Bundle::main();
    bundle.updateFeedURL = "https://updates.tovrin.test/feed.json";
    bundle.updatePublicEDKey = key.publicKeyBase64();
    platform::bundle::Bundle::replaceMain(bundle);
    {
        // Run from a build tree: no installation to replace.
        UpdateController controller(
            UpdateEngine::onLoop(loop.get_executor(), {.installHelper = "", .relaunchPath = "", .applicationPid = 0, .quit = {}},
                                 home.path() / "build" / "tovrin"),
            driver);
        controller.start();
        tovrin::testing::runUntilIdle(loop);
        controller.checkForUpdates();
        tovrin::testing::runUntilIdle(loop);
        // The scheduled check of an installed copy is due within 60 seconds in the test below; 49
        // hours go far beyond that.
        clock.advance(std::chrono::hours(49));
        deliver();
        EXPECT_FALSE(controller.canCheckForUpdates());
        EXPECT_FALSE(driver->windowController());
    }
    tovrin::testing::runUntilIdle(loop);
    EXPECT_TRUE(server.received().empty());
    platform::http::testing::removeLoopbackRoutes();
}

TEST_F(UpdateControllerTest, TheMenuItemFollowsABackgroundCheck)
{
    asio::io_context loop;
    tovrin::testing::ManualClock clock(loop);
    tovrin::testing::SimulatedDevice server({.names = {"updates.tovrin.test"}});
    server.serveAs("updates.tovrin.test");
    // The feed's reply waits for the test.
    tovrin::testing::ReplyGate feed;
    tovrin::testing::DeviceReply reply;
    // The offered version equals the fixture's bundle version 118, so the check ends with no
    // update and no window.
    reply.pieces = {{.bytes = R"({"items":[{"version":"118","url":"https://updates.tovrin.test/a.tar","edSignature":"c2ln"}]})",
                     .gate = feed}};
    server.onPath("/feed.json", [reply](const tovrin::testing::ReceivedRequest&) { return reply; });
    const tovrin::testing::UpdateSigningKey key;
    auto bundle = platform::bundle::Bundle::main();
    bundle.updateFeedURL = "http://updates.tovrin.test/feed.json";
    bundle.updatePublicEDKey = key.publicKeyBase64();
    platform::bundle::Bundle::replaceMain(bundle);
    // Builds the layout of an installed copy, which the test above lacks. The link's relative
    // target is resolved from the app directory.
    std::filesystem::create_directories(home.path() / "app" / "versions" / "118");
    std::filesystem::create_directory_symlink("versions/118", home.path() / "app" / "current");
    {
        UpdateController controller(
            UpdateEngine::onLoop(loop.get_executor(), {.installHelper = "", .relaunchPath = "", .applicationPid = 0, .quit = {}},
                                 home.path() / "app" / "current" / "tovrin"),
            driver);
        controller.start();
        // Started, asked for permission, and told that background checks may run.
        tovrin::testing::runUntilIdle(loop);
        // The start takes turns between two queues: the engine's question needs the GUI and the
        // answer needs the loop, so each gets two rounds.
        deliver();
        tovrin::testing::runUntilIdle(loop);
        deliver();
        ASSERT_TRUE(controller.canCheckForUpdates());

        clock.advance(std::chrono::seconds(60));
        // The request has arrived but its reply waits at the gate, so the check is still running
        // in the next lines.
        ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return !server.received().empty(); }));
        deliver();
        EXPECT_FALSE(controller.canCheckForUpdates()) << "disabled while the scheduled check runs";
        controller.checkForUpdates();
        tovrin::testing::runUntilIdle(loop);
        deliver();
        EXPECT_FALSE(driver->windowController()) << "a click shows nothing";

        feed.open();
        // The end of the check reaches the controller through the GUI's event queue, so the
        // condition must deliver it on each round.
        EXPECT_TRUE(tovrin::testing::runUntil(loop, [&] {
            deliver();
            return controller.canCheckForUpdates();
        })) << "enabled again once the check has ended";
        EXPECT_FALSE(driver->windowController());
    }
    tovrin::testing::runUntilIdle(loop);
    platform::http::testing::removeLoopbackRoutes();
}

}
}
