#include "app/state/PendingSignOuts.h"
#include "kit/devices/Config.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevicePageClicks.h"
#include "tests/support/GvfsSession.h"
#include "tests/support/HeldSecretService.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/SambaShareServer.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SignedInSharingDevice.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TraySandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using tovrin::testing::ChildProcess;
using tovrin::testing::HeldSecretService;
using tovrin::testing::ReplyGate;
using tovrin::testing::SignedInSharingDevice;
using tovrin::testing::TraySandbox;
using tovrin::testing::waitForService;

constexpr std::size_t shareCount = 3;
// A quit takes well under a second (the quit benchmarks time it); this is far above that on a
// loaded machine under the sanitizers, and below the 25 s time-out of a D-Bus call that a quit
// waiting for a hung keyring would end with.
constexpr auto quitBound = 15s;

// What is under way when the session ends.
enum class Pending {
    mounts,  // the launch's mounts, smbd not answering
    disconnect,  // a Disconnect whose unmounts smbd does not answer
    forget,  // a Forget Device, the same
    renewal,  // the launch's renewal of an expired access token, the device not answering
    keyring,  // the launch's read of the stored login, the Secret Service not answering
};

// How the session ends.
enum class End { sigterm, sighup, ctrlQ, sigkill, display, keyringGone, keyringHung };

// What the next start must show.
enum class Shown { signedIn, signedOut, forgotten };

Shown shownAfter(Pending pending)
{
    switch (pending) {
    case Pending::disconnect:
        return Shown::signedOut;
    case Pending::forget:
        return Shown::forgotten;
    default:
        return Shown::signedIn;
    }
}

const char* name(Pending pending)
{
    constexpr const char* names[] = {"Mounts", "Disconnect", "Forget", "Renewal", "KeyringRead"};
    return names[static_cast<int>(pending)];
}

const char* name(End end)
{
    constexpr const char* names[] = {"Sigterm", "Sighup", "CtrlQ", "Sigkill", "DisplayGone", "KeyringGone", "KeyringHung"};
    return names[static_cast<int>(end)];
}

// The real application on a desktop of the test's own, with a signed-in device whose shares smbd
// serves through gvfs, the keyring holding its login. The session ends while something is under
// way; then the next start, without the desktop, shows what the user's request left behind.
class EndOfSessionTest : public ::testing::TestWithParam<std::tuple<Pending, End>> {
protected:
    void SetUp() override
    {
        if (auto missing = TraySandbox::missingRequirement(TraySandbox::Tray::xembedTop))
            GTEST_FAIL() << "no desktop: " << *missing;
        std::string whyNot;
        device = SignedInSharingDevice::start(
            shareCount, whyNot,
            pending() == Pending::renewal ? SignedInSharingDevice::Access::expired : SignedInSharingDevice::Access::valid);
        ASSERT_TRUE(device) << whyNot;
        sandbox = TraySandbox::start(TraySandbox::Tray::xembedTop, whyNot);
        ASSERT_TRUE(sandbox) << whyNot;
        log = sandbox->directory() / "tovrin.log";
        nextLog = sandbox->directory() / "tovrin-next.log";
    }

    static Pending pending() { return std::get<0>(GetParam()); }
    static End end() { return std::get<1>(GetParam()); }

    // The application on the desktop, its panel open; the session bus stays the test's, where the
    // keyring and gvfs are.
    std::optional<ChildProcess> launch()
    {
        return ChildProcess::start({TOVRIN_EXECUTABLE}, log,
                                   {{"DISPLAY", sandbox->environment().at("DISPLAY")},
                                    {"QT_QPA_PLATFORM", "xcb"},
                                    {"ASAN_OPTIONS", "detect_leaks=0"}});
    }

    // The next login's start, from autostart, with no display of the test's to look at.
    std::optional<ChildProcess> launchNext()
    {
        return ChildProcess::start({TOVRIN_EXECUTABLE, "--autostart"}, nextLog,
                                   {{"QT_QPA_PLATFORM", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    }

    std::optional<TraySandbox::Window> panel() const { return sandbox->window("Tovrin", 420); }

    // Whether a sign-out is recorded for the next start to finish.
    static bool signOutRecorded()
    {
        const auto config = Config::load(platform::bundle::applicationGroupIdentifier).config.fileURL();
        return !PendingSignOuts::load(config, platform::files::FileSystem::real()).all().empty();
    }

    std::string logs() const
    {
        return "\n--- the application:\n" + tovrin::testing::logTail(log) + "\n--- the next start:\n" +
               tovrin::testing::logTail(nextLog);
    }

    // Starts `pending` and waits until it is under way.
    void begin(std::optional<ChildProcess>& app)
    {
        switch (pending()) {
        case Pending::mounts:
            device->server().answer(false);
            app = launch();
            ASSERT_TRUE(app) << logs();
            ASSERT_TRUE(waitForService([&] { return !device->gvfs().backendCommandLines().empty(); })) << logs();
            return;
        case Pending::disconnect:
        case Pending::forget:
            app = launch();
            ASSERT_TRUE(app) << logs();
            ASSERT_TRUE(waitForService([&] {
                const auto shown = panel();
                return shown && shown->mapped && device->sharesShown() >= shareCount;
            })) << logs();
            device->server().answer(false);
            // The page may still grow as it learns of the last mounts, moving its footer from
            // under a click read from its size before: then the click comes again.
            ASSERT_TRUE(waitForService([&] {
                tovrin::testing::clickDevicePageLink(*sandbox, pending() == Pending::disconnect
                                                                   ? tovrin::testing::DevicePageLink::disconnect
                                                                   : tovrin::testing::DevicePageLink::forget);
                return waitForService(signOutRecorded, 5s);
            })) << logs();
            return;
        case Pending::renewal:
            device->device().holdReplies("user.refreshNativeAccess", renewals);
            app = launch();
            ASSERT_TRUE(app) << logs();
            ASSERT_TRUE(waitForService([&] { return renewals.held() > 0; })) << logs();
            return;
        case Pending::keyring:
            heldKeyring = std::make_unique<HeldSecretService>();
            ASSERT_TRUE(heldKeyring->running()) << heldKeyring->failure();
            app = launch();
            ASSERT_TRUE(app) << logs();
            ASSERT_TRUE(waitForService([&] { return heldKeyring->heldAnswers() > 0; })) << logs();
            return;
        }
    }

    // Ends the session; answers the exit statuses it may end with, none for any.
    std::vector<int> finish(ChildProcess& app)
    {
        // Its quit, or the signal's own end where its loop did not take the signal up in time, as
        // a loop still busy with the start may not on a loaded machine.
        const auto signal = [&](int number) {
            ::kill(app.pid(), number);
            return std::vector{0, 128 + number};
        };
        switch (end()) {
        case End::sigterm:
            return signal(SIGTERM);
        case End::sighup:
            return signal(SIGHUP);
        case End::ctrlQ:
            EXPECT_TRUE(waitForService([&] {
                const auto focus = sandbox->output({"xdotool", "getwindowfocus"});
                const auto shown = panel();
                return focus && shown && shown->mapped && std::stoul(*focus) == shown->id;
            })) << logs();
            sandbox->output({"xdotool", "key", "ctrl+q"});
            return {0};
        case End::sigkill:
            ::kill(app.pid(), SIGKILL);
            return {};
        case End::display:
            sandbox->endDisplay();
            return {1};
        case End::keyringGone:
            device->keyring().stop();
            return signal(SIGTERM);
        case End::keyringHung:
            device->keyring().answer(false);
            return signal(SIGTERM);
        }
        return {};
    }

    // Lets everything answer again, as at the next login.
    void answerAgain()
    {
        device->server().answer(true);
        renewals.open();
        if (heldKeyring) {
            heldKeyring->release();
            heldKeyring.reset();
        }
        if (end() == End::keyringGone)
            ASSERT_TRUE(device->keyring().restart()) << device->keyring().failure();
        device->keyring().answer(true);
    }

    std::unique_ptr<SignedInSharingDevice> device;
    std::unique_ptr<TraySandbox> sandbox;
    ReplyGate renewals;
    std::unique_ptr<HeldSecretService> heldKeyring;
    std::filesystem::path log;
    std::filesystem::path nextLog;
};

// Whatever is under way, the end of the session ends the application (a quit at once, not after
// the device's, gvfs's or the keyring's time-outs), and the next start shows what the user asked
// for done: signed out after a Disconnect, forgotten after a Forget, the keyring's items gone and
// the shares the application mounted let go; signed in and mounting as before otherwise, with no
// sign-out left half-done.
TEST_P(EndOfSessionTest, TheApplicationEndsAndTheNextStartShowsWhatTheUserAskedFor)
{
    if (HasFatalFailure())
        return;
    std::optional<ChildProcess> app;
    begin(app);
    if (HasFatalFailure())
        return;
    // Started up, as far as the desktop shows.
    ASSERT_TRUE(waitForService([&] {
        const auto shown = panel();
        return shown && shown->mapped;
    })) << logs();
    const auto statuses = finish(*app);
    const auto status = app->wait(quitBound);
    ASSERT_TRUE(status) << "still running " << quitBound.count() << " s after the end" << logs();
    if (!statuses.empty())
        EXPECT_THAT(*status, ::testing::AnyOfArray(statuses)) << logs();
    app->stop();
    answerAgain();
    if (HasFatalFailure())
        return;

    auto next = launchNext();
    ASSERT_TRUE(next) << logs();
    switch (shownAfter(pending())) {
    case Shown::signedIn:
        ASSERT_TRUE(waitForService([&] { return device->sharesShown() >= shareCount; })) << logs();
        EXPECT_TRUE(device->signedIn());
        EXPECT_TRUE(device->saved());
        EXPECT_FALSE(signOutRecorded());
        break;
    case Shown::signedOut:
    case Shown::forgotten:
        ASSERT_TRUE(waitForService([&] { return !signOutRecorded() && device->sharesShown() == 0; }))
            << device->sharesShown() << " shares still mounted" << logs();
        EXPECT_FALSE(device->signedIn());
        EXPECT_EQ(device->saved(), shownAfter(pending()) == Shown::signedOut);
        EXPECT_EQ(device->pinned(), shownAfter(pending()) == Shown::signedOut);
        break;
    }
    ::kill(next->pid(), SIGTERM);
    EXPECT_EQ(next->wait(quitBound), 0) << logs();
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, EndOfSessionTest,
    ::testing::Combine(::testing::Values(Pending::mounts, Pending::disconnect, Pending::forget, Pending::renewal,
                                         Pending::keyring),
                       ::testing::Values(End::sigterm, End::sighup, End::ctrlQ, End::sigkill, End::display,
                                         End::keyringGone, End::keyringHung)),
    [](const auto& info) { return std::string(name(std::get<0>(info.param))) + name(std::get<1>(info.param)); });

}
}
