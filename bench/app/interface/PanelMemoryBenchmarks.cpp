#include "bench/SmokeRun.h"
#include "bench/app/interface/ProcessFootprint.h"
#include "bench/app/interface/TrayPanel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ContextSwitches.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TraySandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TraySandbox;
using namespace bench;
using Clock = std::chrono::steady_clock;

constexpr auto settle = 2s;
// Long enough that one wakeup is a few a minute, not a dozen.
const std::chrono::seconds idle = bench::smokeRun() ? 2s : 10s;
// What the application does on its own after a launch: it looks for the tray icon's place for
// 5 s, and its first discovery window ends after 2 s. Idle is what comes after.
constexpr auto launchWork = 6s;

double wakeupsPerMinute(pid_t pid)
{
    const auto before = testing::contextSwitches(pid).total();
    std::this_thread::sleep_for(idle);
    return double(testing::contextSwitches(pid).total() - before) * (60s / idle);
}

struct Figures {
    Memory bare;
    Memory shown;
    Memory hidden;
    double bareWakeups = 0;
    double hiddenWakeups = 0;
    double clickToPaintMs = 0;
};

// One backend: the bare window idle, then the application shown, hidden and idle once its launch
// work is done, and shown again.
std::optional<Figures> measure(bool softwareRenderer, std::string& whyNot)
{
    auto sandbox = TraySandbox::start(TraySandbox::Tray::xembedTop, whyNot);
    if (!sandbox)
        return std::nullopt;
    auto environment = sandbox->environment();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    if (softwareRenderer)
        environment["QT_QUICK_BACKEND"] = "software";
    const auto paintLog = sandbox->directory() / "click-to-paint.log";
    Figures figures;
    {
        auto bare = ChildProcess::start({TOVRIN_BARE_WINDOW}, sandbox->directory() / "bare.log", environment);
        if (!bare) {
            whyNot = "the bare window did not start";
            return std::nullopt;
        }
        std::this_thread::sleep_for(settle);
        figures.bareWakeups = wakeupsPerMinute(bare->pid());
        figures.bare = memoryOf(bare->pid());
    }
    environment["TOVRIN_CLICK_TO_PAINT_LOG"] = paintLog.string();
    const auto launched = Clock::now();
    auto app = ChildProcess::start({TOVRIN_EXECUTABLE}, sandbox->directory() / "tovrin.log", environment);
    if (!app || !panelMapped(*sandbox, true)) {
        whyNot = "the panel did not show: " + testing::logTail(sandbox->directory() / "tovrin.log");
        return std::nullopt;
    }
    std::this_thread::sleep_for(settle);
    figures.shown = memoryOf(app->pid());
    clickIcon(*sandbox);
    if (!panelMapped(*sandbox, false)) {
        whyNot = "the panel did not hide";
        return std::nullopt;
    }
    std::this_thread::sleep_until(std::max(Clock::now() + settle, launched + launchWork));
    figures.hiddenWakeups = wakeupsPerMinute(app->pid());
    figures.hidden = memoryOf(app->pid());
    clickIcon(*sandbox);
    const auto painted = clickToPaint(paintLog);
    if (!painted) {
        whyNot = "the panel did not paint again: " + testing::logTail(sandbox->directory() / "tovrin.log");
        return std::nullopt;
    }
    figures.clickToPaintMs = *painted;
    return figures;
}

// The application's memory beside a bare Qt Quick window's and its idle wakeups while hidden,
// on llvmpipe and on the software renderer, and the time from a click to the panel's next frame,
// as the application itself measures it. Read the figures from a release build.
void BM_PanelMemoryAndWakeups(benchmark::State& run)
{
    if (!std::filesystem::exists(TOVRIN_EXECUTABLE)) {
        run.SetLabel("no application in this build");
        return;
    }
    for (auto _ : run) {
        for (const bool software : {false, true}) {
            std::string whyNot;
            const auto figures = measure(software, whyNot);
            if (!figures) {
                // Without a display or a tray there is nothing to read; the run still ends as one.
                run.SetLabel(whyNot.substr(0, 200));
                break;
            }
            const std::string suffix = software ? "" : "_llvmpipe";
            run.counters["rss_ratio_shown" + suffix] = figures->shown.rss / figures->bare.rss;
            run.counters["rss_ratio_hidden" + suffix] = figures->hidden.rss / figures->bare.rss;
            run.counters["wakeup_ratio" + suffix] = figures->hiddenWakeups / std::max(figures->bareWakeups, 1.0);
            run.counters["rss_shown_minus_bare_mb" + suffix] = (figures->shown.rss - figures->bare.rss) / 1024;
            run.counters["rss_hidden_minus_bare_mb" + suffix] = (figures->hidden.rss - figures->bare.rss) / 1024;
            run.counters["rss_anon_shown_mb" + suffix] = figures->shown.anonymous / 1024;
            run.counters["pss_shown_mb" + suffix] = figures->shown.pss / 1024;
            run.counters["bare_rss_mb" + suffix] = figures->bare.rss / 1024;
            run.counters["bare_wakeups_per_min" + suffix] = figures->bareWakeups;
            run.counters["hidden_wakeups_per_min" + suffix] = figures->hiddenWakeups;
            run.counters["click_to_paint_ms" + suffix] = figures->clickToPaintMs;
        }
    }
}
BENCHMARK(BM_PanelMemoryAndWakeups)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}
}
