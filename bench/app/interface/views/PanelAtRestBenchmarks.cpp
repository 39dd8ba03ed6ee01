#include "bench/Median.h"
#include "bench/SmokeRun.h"
#include "bench/app/interface/ProcessFootprint.h"
#include "bench/app/interface/views/IdleWakeups.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace tovrin::bench {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// Each window draws its first frames, and the badge springs in, meanwhile.
constexpr auto settle = 2s;

// A screen of a desktop, on which the panel of thirty shares is shown whole, as a display of the
// benchmark's own: the other views' benchmarks keep theirs.
struct Desktop {
    static std::optional<Desktop> start(std::string& whyNot)
    {
        char folderTemplate[] = "/tmp/tovrin-panel-at-rest-XXXXXX";
        if (!::mkdtemp(folderTemplate)) {
            whyNot = "no folder for the X server's log";
            return std::nullopt;
        }
        Desktop desktop{folderTemplate, std::nullopt};
        desktop.display = testing::VirtualDisplay::start(desktop.folder, "1920x1080x24", whyNot);
        if (!desktop.display)
            return std::nullopt;
        return desktop;
    }

    std::filesystem::path folder;
    std::optional<testing::VirtualDisplay> display;
};

// The desktop of one benchmark; without one, the benchmark ends with an error that says why.
std::optional<Desktop> desktopFor(benchmark::State& run)
{
    std::string whyNot;
    auto desktop = Desktop::start(whyNot);
    if (!desktop)
        run.SkipWithError(whyNot.c_str());
    return desktop;
}

// What the application has on a desktop: the display, and the renderer Qt picks there (GL) or
// the software one; the benchmark's own choices (a frame as soon as it is asked for) go.
std::map<std::string, std::string> environment(const Desktop& desktop, bool software)
{
    return {{"DISPLAY", desktop.display->name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QT_QUICK_BACKEND", software ? "software" : ""},
            {"QSG_RHI_BACKEND", ""},
            {"QT_QPA_UPDATE_IDLE_TIME", ""}};
}

// The processor time per second of `pid` over the idle window, from now.
double cpuPerSecond(pid_t pid)
{
    const auto before = cpuSecondsOf(pid);
    std::this_thread::sleep_for(idleWindow);
    return (cpuSecondsOf(pid) - before) / double(idleWindow.count());
}

struct Shown {
    ChildProcess process;
    int width = 0;
    int height = 0;
    std::string renderer;
};

// The application's panel at rest in a process of its own, once it says it is shown.
std::optional<Shown> showPanel(const Desktop& desktop, const std::vector<std::string>& arguments, bool software,
                               std::string& whyNot)
{
    const auto log = desktop.folder / "panel.log";
    std::filesystem::remove(log);
    auto started = ChildProcess::start(arguments, log, environment(desktop, software));
    const std::regex shownLine("shown ([0-9]+)x([0-9]+) (.*)\n");
    std::smatch shown;
    std::string text;
    if (!started || !testing::waitForService([&] {
            text = testing::fileContents(log);
            return std::regex_search(text, shown, shownLine);
        })) {
        whyNot = "the panel was not shown: " + testing::logTail(log);
        return std::nullopt;
    }
    return Shown{std::move(*started), std::stoi(shown[1]), std::stoi(shown[2]), shown[3]};
}

// The application's panel, as it makes it and at the size it takes, on the page of a signed-in
// device with its badge breathing (range 0 shares, range 1 a share mounting with its spinner,
// range 2 the software renderer), against a bare Qt Quick window in a process of its own with
// the same badge breathing, as wide and as high, which draws nothing but the badge over the clear
// of its colour, so that no cost of a frame of the panel's hides in the yardstick: the processor
// time each takes per second, and the panel's over the window's, the middle of a few rounds. Both
// run on a desktop's screen without the benchmark's own display settings, as the application
// would.
void BM_PanelAtRestCpu(benchmark::State& run)
{
    const int shares = int(run.range(0));
    const bool mounting = run.range(1) != 0;
    const bool software = run.range(2) != 0;
    auto desktop = desktopFor(run);
    if (!desktop)
        return;
    std::vector<std::string> arguments{TOVRIN_RESTING_PANEL, "--shares=" + std::to_string(shares)};
    if (mounting)
        arguments.push_back("--mounting");
    std::string whyNot;
    std::vector<double> panelCpu;
    std::vector<double> bareCpu;
    std::vector<double> ratios;
    std::string shownAs;
    int height = 0;
    for (auto _ : run) {
        auto panel = showPanel(*desktop, arguments, software, whyNot);
        if (!panel) {
            run.SkipWithError(whyNot.c_str());
            return;
        }
        std::this_thread::sleep_for(settle);
        panelCpu.push_back(cpuPerSecond(panel->process.pid()));
        panel->process.stop();
        auto bare = ChildProcess::start({TOVRIN_BARE_WINDOW, "--breathing", "--height=" + std::to_string(panel->height)},
                                        desktop->folder / "bare.log", environment(*desktop, software));
        if (!bare) {
            run.SkipWithError("the bare window did not start");
            return;
        }
        std::this_thread::sleep_for(settle);
        bareCpu.push_back(cpuPerSecond(bare->pid()));
        ratios.push_back(panelCpu.back() / std::max(bareCpu.back(), 0.001));
        shownAs = panel->renderer + ", " + std::to_string(panel->width) + "x" + std::to_string(panel->height);
        height = panel->height;
    }
    run.SetLabel(shownAs);
    run.counters["cpu_per_s"] = median(panelCpu);
    run.counters["bare_cpu_per_s"] = median(bareCpu);
    run.counters["cpu_ratio"] = median(ratios);
    run.counters["panel_height"] = height;
    std::filesystem::remove_all(desktop->folder);
}
BENCHMARK(BM_PanelAtRestCpu)
    ->ArgNames({"shares", "mounting", "software"})
    ->ArgsProduct({{2, 30}, {0, 1}, {0, 1}})
    ->Iterations(smokeRun() ? 1 : 3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The same panel hidden once shown, the processor time it takes per second: a hidden panel
// should take next to none.
void BM_PanelHiddenCpu(benchmark::State& run)
{
    const bool software = run.range(0) != 0;
    auto desktop = desktopFor(run);
    if (!desktop)
        return;
    std::string whyNot;
    double cpu = 0;
    for (auto _ : run) {
        auto panel = showPanel(*desktop, {TOVRIN_RESTING_PANEL, "--shares=2", "--mounting", "--hidden"}, software, whyNot);
        if (!panel) {
            run.SkipWithError(whyNot.c_str());
            return;
        }
        std::this_thread::sleep_for(settle);
        cpu = cpuPerSecond(panel->process.pid());
        run.SetLabel(panel->renderer);
    }
    run.counters["cpu_per_s"] = cpu;
    std::filesystem::remove_all(desktop->folder);
}
BENCHMARK(BM_PanelHiddenCpu)->ArgName("software")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}
}
