#include "bench/SmokeRun.h"
#include "platform/updates/BuildManifest.h"
#include "platform/updates/UpdateConfiguration.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/UserInstallation.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using platform::updates::InstallRoot;

// The pid of the Tovrin that accepts at `socket`; nothing while none does.
std::optional<pid_t> answeringTovrin(const fs::path& socket)
{
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    std::optional<pid_t> answering;
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
        answering = peer.pid;
    ::close(connection);
    return answering;
}

// The pid of a process that has ended, for the helper to find the application gone.
pid_t endedApplication(const fs::path& log)
{
    auto ended = testing::ChildProcess::start({"true"}, log);
    if (!ended)
        return 0;
    ended->wait(testing::hangGuard);
    return ended->pid();
}

// What "Install and Relaunch" costs once the application has quit (its quit has benchmarks of its
// own): the install helper's wait for it, the new version's placing and its launch check without a
// display, then its relaunch, up to the new version's instance socket accepting, where a second
// start finds it. Both versions are the build under test, installed into a home of its own as
// scripts/install does. The trial that follows on the display runs beyond what is timed.
void BM_UpdateRelaunch(benchmark::State& state)
{
    testing::TemporaryHome home;
    const fs::path log = home.path() / "bench.log";
    const testing::UserInstallation installation(home.path());
    if (installation.run({}, log, {}) != 0) {
        state.SkipWithError(("scripts/install failed: " + testing::logTail(log)).c_str());
        return;
    }
    const InstallRoot root{.root = installation.root()};
    const fs::path before = fs::read_symlink(root.current());
    const fs::path installed = root.root / before;
    const fs::path runtime = home.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::map<std::string, std::string> session{{"XDG_RUNTIME_DIR", runtime.string()},
                                                     {"QT_QPA_PLATFORM", "offscreen"}};
    const fs::path staging = root.versions() / ".staging";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(root.versions() / "119", ignored);
        fs::remove(root.current());
        fs::create_directory_symlink(before, root.current());
        fs::copy(installed, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        std::ofstream(staging / platform::updates::buildManifestName, std::ios::trunc) << "119\n";
        const std::vector<std::string> helper{(installed / "tovrin-update-install").string(), root.root.string(),
                                              staging.string(), "119", std::to_string(endedApplication(log)),
                                              std::string(platform::updates::executableName)};
        state.ResumeTiming();
        auto installing = testing::ChildProcess::start(helper, log, session);
        std::optional<pid_t> relaunched;
        const bool answered = installing && testing::waitForService([&] {
            relaunched = answeringTovrin(runtime / "tovrin.socket");
            return relaunched.has_value();
        });
        state.PauseTiming();
        if (relaunched)
            ::kill(*relaunched, SIGKILL);
        if (installing)
            installing->stop();
        if (!answered) {
            state.SkipWithError(("the new version did not answer: " + testing::logTail(log)).c_str());
            break;
        }
        testing::waitForService([&] { return !answeringTovrin(runtime / "tovrin.socket"); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateRelaunch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::smokeRun() ? 1 : 5);

}
}
