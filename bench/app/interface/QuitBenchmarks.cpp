#include "bench/SmokeRun.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/devices/Config.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GvfsSession.h"
#include "tests/support/LoopbackSharingDevice.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SambaShareServer.h"
#include "tests/support/SavedDevices.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimulatedAccounts.h"
#include "tests/support/SimulatedDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ChildProcess;

constexpr const char* deviceId = "quit-benchmark-device";
const std::string host = "127.0.0.1";

// A device at 127.0.0.1 on its own ports 443 and 80, which offers the shares smbd serves on port
// 445. Only inside a network namespace of the run's own.
struct SharingDevice {
    SharingDevice(const testing::SambaShareServer& server, const std::vector<std::string>& shares)
    {
        testing::answerIdentity(device, {.id = deviceId});
        testing::answerAsSharingDevice(accounts, server, shares, host);
    }

    testing::SimulatedDevice device{{.names = {host}, .httpsPort = 443, .httpPort = 80}};
    testing::SimulatedAccounts accounts{device};
};

struct Figures {
    double quitSeconds = 0;
    std::size_t mountsAtQuit = 0;
};

// The application with the device saved and signed in, as the launch after a sign-in finds it: it
// mounts the shares one after the other. Once `before` of them are mounted it gets SIGTERM, and
// the time until it has ended is measured.
std::optional<Figures> measure(std::size_t shareCount, std::size_t before, std::string& whyNot)
{
    auto space = testing::NetworkNamespace::create(whyNot);
    if (!space)
        return std::nullopt;
    // The servers, the services and the application all live in the namespace.
    testing::NetworkNamespace::Stay inside(*space);
    if (!testing::PrivateSessionBus::shared().running()) {
        whyNot = testing::PrivateSessionBus::shared().failure();
        return std::nullopt;
    }
    std::vector<std::string> shares;
    for (std::size_t index = 0; index < shareCount; ++index)
        shares.push_back("Share" + std::to_string(index));
    auto server = testing::SambaShareServer::start(shares, whyNot, 445);
    if (!server)
        return std::nullopt;
    auto gvfs = testing::GvfsSession::start(testing::GvfsSession::Fuse::mounted, whyNot);
    if (!gvfs)
        return std::nullopt;
    testing::PrivateSecretService keyring;
    if (!keyring.running()) {
        whyNot = keyring.failure();
        return std::nullopt;
    }
    SharingDevice device(*server, shares);
    Config::load(platform::bundle::applicationGroupIdentifier).config.save(testing::savedDevice(deviceId, "Tovrin", host));
    testing::runOnOwnLoop(Keychain::addLocalHTTPSCAIfAbsent(device.device.authority().der(), deviceId));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    testing::runOnOwnLoop(Keychain::setSession(device.accounts.signIn(deviceId, "7", now + 3'600'000), deviceId));

    const auto log = std::filesystem::temp_directory_path() / "tovrin-quit-benchmark.log";
    std::filesystem::remove(log);
    auto app = ChildProcess::start({TOVRIN_EXECUTABLE, "--autostart"}, log,
                                   {{"QT_QPA_PLATFORM", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    if (!app) {
        whyNot = "the application did not start: " + testing::logTail(log);
        return std::nullopt;
    }
    if (!testing::waitForService([&] { return gvfs->backendCommandLines().size() >= before; })) {
        whyNot = "the application mounted too little: " + testing::logTail(log);
        return std::nullopt;
    }
    Figures figures{.mountsAtQuit = gvfs->backendCommandLines().size()};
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

}
}
