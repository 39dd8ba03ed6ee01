#include "bench/SmokeRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SignedInSharingDevice.h"
#include "tests/support/TraySandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TraySandbox;
using Clock = std::chrono::steady_clock;

// Each thread's context switches so far, voluntary and not, by the thread's name.
std::map<std::string, long long> switchesByThread(pid_t pid)
{
    std::map<std::string, long long> switches;
    const auto count = [](const std::string& line) { return std::stoll(line.substr(line.find(':') + 1)); };
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                switches[name] += count(line);
    }
    return switches;
}

// The application as shipped, closed and signed in to a device whose one share it has mounted,
// on a display and a session bus of its own. Its first health check runs 10 s after the launch and
// the next 60 s after that one ends; the window between them (from 25 s to 65 s after the launch,
// which leaves the check's request timers to it) is read as context switches of all its threads,
// per minute. The label names the thread that woke most. Sound: wakeups_per_min ≤ 2.
void BM_IdleWakeups(benchmark::State& run)
{
    if (!std::filesystem::exists(TOVRIN_EXECUTABLE)) {
        run.SetLabel("no application in this build");
        return;
    }
    for (auto _ : run) {
        std::string whyNot;
        const auto device = testing::SignedInSharingDevice::start(1, whyNot);
        auto sandbox = device ? TraySandbox::start(TraySandbox::Tray::xembedTop, whyNot) : nullptr;
        if (!sandbox) {
            run.SkipWithError(whyNot.substr(0, 300).c_str());
            return;
        }
        const auto log = sandbox->directory() / "tovrin.log";
        const auto launched = Clock::now();
        auto app = ChildProcess::start({TOVRIN_EXECUTABLE, "--autostart"}, log,
                                       {{"DISPLAY", sandbox->environment().at("DISPLAY")}, {"QT_QPA_PLATFORM", "xcb"},
                                        {"ASAN_OPTIONS", "detect_leaks=0"}});
        if (!app || !testing::waitForService([&] { return device->sharesShown() >= 1; })) {
            run.SkipWithError(("the share was not mounted: " + testing::logTail(log)).substr(0, 300).c_str());
            return;
        }
        const auto from = launched + (bench::smokeRun() ? 0s : 25s);
        const auto to = bench::smokeRun() ? Clock::now() + 5s : launched + 65s;
        std::this_thread::sleep_until(from);
        const auto before = switchesByThread(app->pid());
        const auto start = Clock::now();
        std::this_thread::sleep_until(to);
        const auto after = switchesByThread(app->pid());
        const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
        long long total = 0;
        std::pair<std::string, long long> most{"none", 0};
        for (const auto& [name, switches] : after) {
            const auto found = before.find(name);
            const long long woke = switches - (found == before.end() ? 0 : found->second);
            total += woke;
            if (woke > most.second)
                most = {name, woke};
        }
        run.counters["wakeups_per_min"] = double(total) / minutes;
        run.SetLabel("most: " + most.first + " " + std::to_string(double(most.second) / minutes) + "/min");
    }
}
BENCHMARK(BM_IdleWakeups)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}
}
