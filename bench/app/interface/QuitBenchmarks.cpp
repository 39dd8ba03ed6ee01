#include "bench/Median.h"
#include "bench/SmokeRun.h"
#include "bench/app/interface/TrayPanel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevicePageClicks.h"
#include "tests/support/GvfsSession.h"
#include "tests/support/HeldSecretService.h"
#include "tests/support/SambaShareServer.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SignedInSharingDevice.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TraySandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovrin {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ChildProcess;

std::optional<ChildProcess> launch(const std::filesystem::path& log, std::map<std::string, std::string> environment)
{
    std::filesystem::remove(log);
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    return ChildProcess::start({TOVRIN_EXECUTABLE, "--autostart"}, log, environment);
}

struct Figures {
    double quitSeconds = 0;
    std::size_t mountsAtQuit = 0;
};

// The launch mounts the shares one after the other. Once `before` of them are mounted it gets
// SIGTERM, and the time until it has ended is measured.
std::optional<Figures> measure(std::size_t shareCount, std::size_t before, std::string& whyNot)
{
    auto device = testing::SignedInSharingDevice::start(shareCount, whyNot);
    if (!device)
        return std::nullopt;
    const auto log = std::filesystem::temp_directory_path() / "tovrin-quit-benchmark.log";
    auto app = launch(log, {{"QT_QPA_PLATFORM", "offscreen"}});
    if (!app) {
        whyNot = "the application did not start: " + testing::logTail(log);
        return std::nullopt;
    }
    if (!testing::waitForService([&] { return device->gvfs().backendCommandLines().size() >= before; })) {
        whyNot = "the application mounted too little: " + testing::logTail(log);
        return std::nullopt;
    }
    Figures figures{.mountsAtQuit = device->gvfs().backendCommandLines().size()};
    const auto signalled = Clock::now();
    ::kill(app->pid(), SIGTERM);
    const auto status = app->wait(testing::hangGuard * 20);
    figures.quitSeconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (status != 0) {
        whyNot = "the application did not end well: " + testing::logTail(log);
        return std::nullopt;
    }
    return figures;
}

// The real application quit by SIGTERM, as a logout quits it, while it mounts a signed-in
// device's shares through gvfs from smbd: 200 shares (20 in a smoke run), the quit once 5 are
// mounted. quit_seconds runs from the signal to the process's end; mounts_at_quit is the number of
// gvfs backends (one a share) when it came.
void BM_QuitWhileMounting(benchmark::State& run)
{
    if (!std::filesystem::exists(TOVRIN_EXECUTABLE)) {
        run.SetLabel("no application in this build");
        return;
    }
    for (auto _ : run) {
        std::string whyNot;
        const auto figures = measure(bench::smokeRun() ? 20 : 200, 5, whyNot);
        if (!figures) {
            run.SkipWithError(whyNot.substr(0, 300).c_str());
            return;
        }
        run.counters["quit_seconds"] = figures->quitSeconds;
        run.counters["mounts_at_quit"] = double(figures->mountsAtQuit);
    }
}
BENCHMARK(BM_QuitWhileMounting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// What the launch waits for when the quit comes: `hold` makes it wait and answers whether it
// does now; `release` lets it go on.
struct Wait {
    std::function<bool()> hold;
    std::function<void()> release;
};

// Launches the application `rounds` times; each launch gets SIGTERM once it waits for what
// `wait` holds, and the time from the signal to the process's end is measured. Nothing when a
// launch does not come to the wait or does not end well; `whyNot` then says why.
std::optional<std::vector<double>> quitsWhileWaiting(const std::function<Wait()>& wait, int rounds, std::string& whyNot)
{
    const auto log = std::filesystem::temp_directory_path() / "tovrin-quit-while-waiting.log";
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        const auto held = wait();
        auto app = launch(log, {{"QT_QPA_PLATFORM", "offscreen"}});
        if (!app || !testing::waitForService(held.hold)) {
            whyNot = "the application did not come to the wait: " + testing::logTail(log);
            return std::nullopt;
        }
        const auto signalled = Clock::now();
        ::kill(app->pid(), SIGTERM);
        const auto status = app->wait(testing::hangGuard);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - signalled).count());
        held.release();
        if (status != 0) {
            whyNot = "the application did not end well: " + testing::logTail(log);
            return std::nullopt;
        }
    }
    return seconds;
}

// quit_seconds, the median of the rounds (5; 2 in a smoke run), and quit_seconds_max, from the
// signal to the process's end. Sound: both under a second.
void measureQuitsWhileWaiting(benchmark::State& run, testing::SignedInSharingDevice::Access access,
                              const std::function<Wait(testing::SignedInSharingDevice&)>& wait)
{
    if (!std::filesystem::exists(TOVRIN_EXECUTABLE)) {
        run.SetLabel("no application in this build");
        return;
    }
    for (auto _ : run) {
        std::string whyNot;
        auto device = testing::SignedInSharingDevice::start(1, whyNot, access);
        const auto seconds =
            device ? quitsWhileWaiting([&] { return wait(*device); }, bench::smokeRun() ? 2 : 5, whyNot) : std::nullopt;
        if (!seconds) {
            run.SkipWithError(whyNot.substr(0, 300).c_str());
            return;
        }
        run.counters["quit_seconds"] = bench::median(*seconds);
        run.counters["quit_seconds_max"] = std::ranges::max(*seconds);
    }
}

// The real application quit by SIGTERM while its launch reads the stored login from a keyring
// that does not answer (a proxy of the Secret Service holds back its answers).
void BM_QuitWhileTheKeyringHangs(benchmark::State& run)
{
    measureQuitsWhileWaiting(run, testing::SignedInSharingDevice::Access::valid, [](testing::SignedInSharingDevice&) {
        // The launch talks to the proxy while it lives; it goes with the round's wait.
        auto keyring = std::make_shared<testing::HeldSecretService>();
        return Wait{[keyring] { return keyring->running() && keyring->heldAnswers() > 0; },
                    [keyring] { keyring->release(); }};
    });
}
BENCHMARK(BM_QuitWhileTheKeyringHangs)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The real application quit by SIGTERM while the device leaves its login unanswered: the launch
// renews the stored login's expired access token, and the device holds back its reply.
void BM_QuitDuringAnUnansweredLogin(benchmark::State& run)
{
    measureQuitsWhileWaiting(run, testing::SignedInSharingDevice::Access::expired, [](testing::SignedInSharingDevice& device) {
        testing::ReplyGate renewal;
        device.device().holdReplies("user.refreshNativeAccess", renewal);
        return Wait{[renewal] { return renewal.held() > 0; }, [renewal] { renewal.open(); }};
    });
}
BENCHMARK(BM_QuitDuringAnUnansweredLogin)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

enum class SignOut { disconnect, forget };

struct SignOutFigures {
    double quitSeconds = 0;
    bool quitEnded = false;
    bool signedInAfter = false;
    bool savedAfter = false;
    std::size_t mountedAtQuit = 0;
    std::size_t mountedAfterNextLaunch = 0;
};

// The panel shows the signed-in device's page, every share mounted; then smbd stops answering,
// the page's Disconnect or Forget Device is clicked, and a second later, while the application
// waits for its first unmount, it gets SIGTERM. The quit is timed, for 10 s at most. Then, smbd
// answering again, the application is launched once more and watched for `watch`: it must not
// sign back in, nor mount.
std::optional<SignOutFigures> signOutThenQuit(SignOut signOut, std::size_t shareCount, std::chrono::seconds watch,
                                              std::string& whyNot)
{
    auto device = testing::SignedInSharingDevice::start(shareCount, whyNot);
    if (!device)
        return std::nullopt;
    auto sandbox = testing::TraySandbox::start(testing::TraySandbox::Tray::xembedTop, whyNot);
    if (!sandbox)
        return std::nullopt;
    const auto log = std::filesystem::temp_directory_path() / "tovrin-sign-out-quit.log";
    std::filesystem::remove(log);
    auto app = ChildProcess::start({TOVRIN_EXECUTABLE}, log,
                                   {{"DISPLAY", sandbox->environment().at("DISPLAY")}, {"QT_QPA_PLATFORM", "xcb"},
                                    {"ASAN_OPTIONS", "detect_leaks=0"}});
    if (!app || !bench::panelMapped(*sandbox, true)) {
        whyNot = "the panel did not show: " + testing::logTail(log);
        return std::nullopt;
    }
    if (!testing::waitForService([&] { return device->sharesShown() >= shareCount; }, testing::hangGuard * 4)) {
        whyNot = "the application mounted too little: " + testing::logTail(log);
        return std::nullopt;
    }
    device->server().answer(false);
    testing::clickDevicePageLink(*sandbox, signOut == SignOut::disconnect ? testing::DevicePageLink::disconnect
                                                                          : testing::DevicePageLink::forget);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    SignOutFigures figures{.mountedAtQuit = device->sharesShown()};
    const auto signalled = Clock::now();
    ::kill(app->pid(), SIGTERM);
    // As a session manager does, the process is killed when it has not ended by then.
    const auto status = app->wait(std::chrono::seconds(10));
    figures.quitSeconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    figures.quitEnded = status.has_value();
    if (status && *status != 0) {
        whyNot = "the quit did not end well: " + testing::logTail(log);
        return std::nullopt;
    }
    app->stop();
    device->server().answer(true);

    auto next = launch(log, {{"QT_QPA_PLATFORM", "offscreen"}});
    if (!next) {
        whyNot = "the next launch did not start: " + testing::logTail(log);
        return std::nullopt;
    }
    std::this_thread::sleep_for(watch);
    figures.mountedAfterNextLaunch = device->sharesShown();
    figures.signedInAfter = device->signedIn();
    figures.savedAfter = device->saved();
    return figures;
}

// The real application with 40 mounted shares (5 in a smoke run) of a device whose smbd stops
// answering: Disconnect or Forget Device, then SIGTERM as a logout sends it. quit_seconds runs from
// the signal to the process's end (sound: under a second); quit_ended is 0 when it had not ended
// 10 s after the signal and was killed, as a session manager kills it. Then the next launch is
// watched for 15 s (5 s): signed_in_after and saved_after tell whether the login and the saved
// device were still there (sound: 0, and after Forget 0), mounted_after_next_launch how many
// shares gvfs showed then, against mounted_at_quit (sound: no more).
void measureSignOutThenQuit(benchmark::State& run, SignOut signOut)
{
    if (!std::filesystem::exists(TOVRIN_EXECUTABLE)) {
        run.SetLabel("no application in this build");
        return;
    }
    for (auto _ : run) {
        std::string whyNot;
        const auto figures =
            signOutThenQuit(signOut, bench::smokeRun() ? 5 : 40, std::chrono::seconds(bench::smokeRun() ? 5 : 15), whyNot);
        if (!figures) {
            run.SkipWithError(whyNot.substr(0, 300).c_str());
            return;
        }
        run.counters["quit_seconds"] = figures->quitSeconds;
        run.counters["quit_ended"] = figures->quitEnded;
        run.counters["mounted_at_quit"] = double(figures->mountedAtQuit);
        run.counters["mounted_after_next_launch"] = double(figures->mountedAfterNextLaunch);
        run.counters["signed_in_after"] = figures->signedInAfter;
        run.counters["saved_after"] = figures->savedAfter;
    }
}

// One of these a process: the process's private session bus stays in the network namespace of its
// first run, out of reach of a later one.
void BM_DisconnectThenQuitWhileUnmountsGoUnanswered(benchmark::State& run)
{
    measureSignOutThenQuit(run, SignOut::disconnect);
}
BENCHMARK(BM_DisconnectThenQuitWhileUnmountsGoUnanswered)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ForgetThenQuitWhileUnmountsGoUnanswered(benchmark::State& run)
{
    measureSignOutThenQuit(run, SignOut::forget);
}
BENCHMARK(BM_ForgetThenQuitWhileUnmountsGoUnanswered)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}
}
