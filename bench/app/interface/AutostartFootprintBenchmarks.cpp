#include "bench/SmokeRun.h"
#include "bench/app/interface/ProcessFootprint.h"
#include "bench/app/interface/TrayPanel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TraySandbox.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using namespace bench;
using testing::ChildProcess;
using testing::TraySandbox;
using Clock = std::chrono::steady_clock;

// Idle after the launch: the application's own launch work (its first discovery window, the
// look for the icon's place) is over well before.
const std::chrono::seconds idle = smokeRun() ? 2s : 10s;
const int rounds = smokeRun() ? 1 : 5;

struct Footprint {
    Memory memory;
    // Zero where the page frames cannot be read.
    PageFrames frames;
    int threads = 0;
};

struct BareFigures {
    Footprint idle;
    double startToFrameMs = 0;
};

struct ApplicationFigures {
    Footprint idle;
    int threadsShown = 0;
    double clickToFrameMs = 0;
};

// Either a program's figures, or why there are none.
template <typename Figures>
struct Outcome {
    std::optional<Figures> figures;
    std::string whyNot;

    static Outcome of(Figures figures) { return {std::move(figures), {}}; }
    static Outcome failure(std::string whyNot) { return {std::nullopt, std::move(whyNot)}; }
};

// The sandbox is all this process runs while it measures, so the processes it started are the
// sandbox's own: its display, tray and bus, and the program.
Footprint footprintOf(pid_t pid)
{
    return {memoryOf(pid), pageFramesOf(pid, withDescendants(::getpid())).value_or(PageFrames{}), threadsOf(pid)};
}

// The software renderer, as a machine without a GPU draws, unless the environment asks for
// another.
std::map<std::string, std::string> programEnvironment(const TraySandbox& sandbox)
{
    auto environment = sandbox.environment();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    if (!std::getenv("QT_QUICK_BACKEND") && !std::getenv("QSG_RHI_BACKEND"))
        environment["QT_QUICK_BACKEND"] = "software";
    return environment;
}

template <typename Figures>
Outcome<Figures> inSandbox(const std::function<Outcome<Figures>(const TraySandbox&)>& measure)
{
    std::string whyNot;
    auto sandbox = TraySandbox::start(TraySandbox::Tray::xembedTop, whyNot);
    if (!sandbox)
        return Outcome<Figures>::failure(whyNot);
    return measure(*sandbox);
}

Outcome<BareFigures> measureBareWindow(const TraySandbox& sandbox)
{
    auto environment = programEnvironment(sandbox);
    const auto frameLog = sandbox.directory() / "first-frame.log";
    environment["TOVRIN_FIRST_FRAME_LOG"] = frameLog.string();
    const auto started = Clock::now();
    auto bare = ChildProcess::start({TOVRIN_BARE_WINDOW}, sandbox.directory() / "bare.log", environment);
    std::optional<Clock::time_point> framed;
    testing::waitForService([&] {
        const auto text = testing::fileContents(frameLog);
        if (!text.empty() && text.back() == '\n')
            framed = Clock::time_point(std::chrono::nanoseconds(std::stoll(text)));
        return framed.has_value();
    });
    if (!bare || !framed)
        return Outcome<BareFigures>::failure("the bare window drew no frame: " + testing::logTail(sandbox.directory() / "bare.log"));
    std::this_thread::sleep_until(*framed + idle);
    BareFigures figures{.idle = footprintOf(bare->pid()),
                        .startToFrameMs = std::chrono::duration<double, std::milli>(*framed - started).count()};
    return Outcome<BareFigures>::of(figures);
}

Outcome<ApplicationFigures> measureApplication(const TraySandbox& sandbox)
{
    auto environment = programEnvironment(sandbox);
    const auto paintLog = sandbox.directory() / "click-to-paint.log";
    environment["TOVRIN_CLICK_TO_PAINT_LOG"] = paintLog.string();
    const auto log = sandbox.directory() / "tovrin.log";
    // As the desktop session starts it at login: the icon only, no panel.
    auto app = ChildProcess::start({TOVRIN_EXECUTABLE, "--autostart"}, log, environment);
    if (!app || !iconShown(sandbox))
        return Outcome<ApplicationFigures>::failure("the icon did not show: " + testing::logTail(log));
    const auto shown = Clock::now();
    std::this_thread::sleep_until(shown + idle);
    ApplicationFigures figures{.idle = footprintOf(app->pid())};
    clickIcon(sandbox);
    const auto painted = clickToPaint(paintLog);
    if (!painted)
        return Outcome<ApplicationFigures>::failure("the panel did not paint after a click: " + testing::logTail(log));
    figures.clickToFrameMs = *painted;
    figures.threadsShown = threadsOf(app->pid());
    return Outcome<ApplicationFigures>::of(figures);
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The application started as at login (tovrin --autostart) against the bare Qt Quick window,
// each alone in a sandbox of its own (a virtual display, an XEmbed tray, a session bus), one
// after the other in alternating order, round by round; each figure is the median of the rounds.
//
// - pss_mb, bare_pss_mb, pss_ratio: PSS after `idle`, from smaps_rollup. The kernel divides a
//   shared page among all the processes that map it, so every other Qt program running on the
//   machine (another helper's tests, a desktop) takes a share of the Qt libraries' pages and the
//   figures drop by about the same amount; the bare window's is the smaller, so the ratio rises.
// - frame_pss_mb, bare_frame_pss_mb, frame_pss_ratio: the same counted from page frames, with a
//   page shared only among the sandbox's own processes: as if each ran alone on the machine.
//   They need root; zero otherwise. shared_beyond_mb is what of the application's resident pages
//   processes outside its sandbox map too, by which its PSS is shifted.
// - threads_idle, threads_shown, bare_threads: the threads while idle and once the panel shows.
// - click_to_frame_ms: from the application's hearing of a click on the icon to the panel's first
//   frame (its own probe); bare_start_to_frame_ms: from starting the bare window to its first
//   frame; frame_time_ratio: the first over the second.
void BM_AutostartFootprint(benchmark::State& run)
{
    if (!std::filesystem::exists(TOVRIN_EXECUTABLE)) {
        run.SetLabel("no application in this build");
        return;
    }
    for (auto _ : run) {
        std::vector<BareFigures> bare;
        std::vector<ApplicationFigures> application;
        for (int round = 0; round < rounds; ++round) {
            for (const bool bareFirst : {round % 2 == 0, round % 2 != 0}) {
                std::string whyNot;
                const auto take = [&](auto outcome, auto& figures) {
                    if (outcome.figures)
                        figures.push_back(*outcome.figures);
                    whyNot = outcome.whyNot;
                };
                if (bareFirst)
                    take(inSandbox<BareFigures>(measureBareWindow), bare);
                else
                    take(inSandbox<ApplicationFigures>(measureApplication), application);
                if (!whyNot.empty()) {
                    run.SkipWithError(whyNot.substr(0, 300).c_str());
                    return;
                }
            }
        }
        const auto of = [](const auto& figures, auto value) {
            std::vector<double> values;
            for (const auto& figure : figures)
                values.push_back(double(value(figure)));
            return median(values);
        };
        const auto ratio = [&](auto applicationValue, auto bareValue) {
            std::vector<double> ratios;
            for (std::size_t round = 0; round < bare.size(); ++round)
                ratios.push_back(double(applicationValue(application[round])) /
                                 std::max(double(bareValue(bare[round])), 1e-9));
            return median(ratios);
        };
        const auto pss = [](const auto& figure) { return figure.idle.memory.pss / 1024; };
        const auto framePss = [](const auto& figure) { return figure.idle.frames.pss / 1024; };
        run.counters["pss_mb"] = of(application, pss);
        run.counters["bare_pss_mb"] = of(bare, pss);
        run.counters["pss_ratio"] = ratio(pss, pss);
        run.counters["frame_pss_mb"] = of(application, framePss);
        run.counters["bare_frame_pss_mb"] = of(bare, framePss);
        run.counters["frame_pss_ratio"] = ratio(framePss, framePss);
        run.counters["shared_beyond_mb"] =
            of(application, [](const auto& figure) { return figure.idle.frames.sharedBeyond / 1024; });
        run.counters["threads_idle"] = of(application, [](const auto& figure) { return figure.idle.threads; });
        run.counters["threads_shown"] = of(application, [](const auto& figure) { return figure.threadsShown; });
        run.counters["bare_threads"] = of(bare, [](const auto& figure) { return figure.idle.threads; });
        const auto clickToFrame = [](const ApplicationFigures& figure) { return figure.clickToFrameMs; };
        const auto startToFrame = [](const BareFigures& figure) { return figure.startToFrameMs; };
        run.counters["click_to_frame_ms"] = of(application, clickToFrame);
        run.counters["bare_start_to_frame_ms"] = of(bare, startToFrame);
        run.counters["frame_time_ratio"] = ratio(clickToFrame, startToFrame);
    }
}
BENCHMARK(BM_AutostartFootprint)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}
}
