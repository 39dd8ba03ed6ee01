#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/interface/shell/StatusItemController.h"
#include "app/interface/shell/UpdateMenuSource.h"
#include "bench/Median.h"
#include "bench/SmokeRun.h"
#include "bench/app/interface/ProcessFootprint.h"
#include "bench/app/interface/views/BenchWindow.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "bench/app/interface/views/SigningInPanel.h"
#include "bench/app/state/LoopbackShares.h"
#include "tests/app/interface/bridge/FakeStateBridge.h"
#include "tests/app/interface/bridge/SharingDevice.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::bench {
namespace {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::duration<double, std::milli>;

class NoUpdates final : public interface::UpdateMenuSource {
public:
    bool canCheckForUpdates() const override { return false; }
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override {}
};

// The page of a signed-in device in the panel as the tray icon shows it, below an icon at the top
// right of the screen, while the device's first share list arrives with `count` shares: the time
// from its arrival to the frame that shows it, and the process's memory once it has settled.
void BM_ShareListShown(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    const int count = static_cast<int>(run.range(0));
    Milliseconds toFrame{0};
    Memory memory;
    for (auto _ : run) {
        interface::testing::FakeStateBridge bridge;
        auto checking = interface::testing::sharingDevice(0);
        checking.answers.begin()->second.hasShareList = false;
        bridge.state = checking;
        interface::ViewContext context(bridge, interface::Timers::real());
        NoUpdates updates;
        const interface::PanelScreen screen{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
        std::unique_ptr<QObject> frames = std::make_unique<QObject>();
        int swapped = 0;
        std::chrono::steady_clock::time_point lastFrame;
        interface::StatusItemController controller(
            bridge, updates, interface::Timers::real(),
            [&] {
                auto panel = std::make_unique<interface::PopupPanel>(interface::PopupPanel::rootView(), &context);
                QObject::connect(
                    panel.get(), &QQuickWindow::frameSwapped, frames.get(),
                    [&] {
                        lastFrame = std::chrono::steady_clock::now();
                        ++swapped;
                    },
                    Qt::DirectConnection);
                return panel;
            },
            [] {},
            interface::StatusItemController::Desktop{
                .iconGeometry = [] { return interface::PanelRect{1200, 1, 22, 22}; },
                .trayGeometry = [] { return interface::PanelRect{}; },
                .screens = [screen] { return std::vector{screen}; },
                .primaryScreen = [screen] { return screen; },
                .cursor = [] { return std::optional<interface::PanelRect>(); },
                .trayAvailable = [] { return true; },
                .trayReportsPosition = [] { return true; },
            });
        controller.presentPanelWhenReady();
        auto& panel = controller.panel();
        runEvents(1000ms);

        const int before = swapped;
        bridge.state = interface::testing::sharingDevice(count);
        const auto arrived = std::chrono::steady_clock::now();
        Q_EMIT context.snapshotChanged();
        runEventsUntil([&] { return swapped > before && interface::testing::shareRowsMade(*panel.rootObject()) > 0; }, 60s);
        if (swapped <= before) {
            run.SkipWithError("the share list was not drawn");
            return;
        }
        toFrame = lastFrame - arrived;
        runEvents(smokeRun() ? 200ms : 2000ms);
        memory = memoryOf(getpid());
        run.counters["panel_height"] = panel.height();
        run.counters["rows_made"] = interface::testing::shareRowsMade(*panel.rootObject());
    }
    run.counters["arrival_to_frame_ms"] = toFrame.count();
    run.counters["rss_mb"] = memory.rss / 1024;
    run.counters["pss_mb"] = memory.pss / 1024;
}
BENCHMARK(BM_ShareListShown)->Arg(20)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// `count` share names that the loopback smbd does not serve: their mounts fail, as they go on
// after the list is shown.
std::vector<std::string> listedShares(int count)
{
    std::vector<std::string> names;
    for (int index = 0; index < count; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "Share %05d", index);
        names.emplace_back(name);
    }
    return names;
}

// The application's state, bridge and panel, as the application makes them, signing in to the
// loopback device whose files.shares lists `count` shares, with the device's page shown: from the
// moment the device answers files.shares to the frame that shows the first rows, and the process's
// memory once it has settled.
void BM_ShareListThroughTheState(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    auto* shared = LoopbackShares::forBenchmark(run);
    if (!shared)
        return;
    const int count = static_cast<int>(run.range(0));
    Milliseconds toFrame{0};
    Memory memory;
    for (auto _ : run) {
        const auto names = listedShares(count);
        SigningInPanel panel(*shared, names);
        nlohmann::json listed = nlohmann::json::array();
        for (const auto& name : names)
            listed.push_back({{"name", name}, {"path", "/srv/" + name}, {"sharename", name}});
        std::atomic<std::chrono::steady_clock::time_point> answered{};
        panel.device().accounts.onAuthenticated("files.shares", [&answered, reply = listed.dump()](const auto&) {
            answered = std::chrono::steady_clock::now();
            return testing::DeviceReply::result(reply);
        });
        // The first frame synchronised with rows in the scene is the one that shows them; the
        // GUI thread waits while a frame synchronises, so the scene can be read then.
        std::atomic<bool> rowsSynchronised = false;
        std::atomic<bool> drawn = false;
        std::atomic<std::chrono::steady_clock::time_point> shownAt{};
        QObject frames;
        auto& window = panel.panel();
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &frames,
            [&] {
                if (!rowsSynchronised && interface::testing::shareRowsMade(*window.rootObject()) > 0)
                    rowsSynchronised = true;
            },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &frames,
            [&] {
                if (rowsSynchronised && !drawn) {
                    shownAt = std::chrono::steady_clock::now();
                    drawn = true;
                }
            },
            Qt::DirectConnection);
        panel.showPage();
        panel.signInThroughState();
        if (!runEventsUntil([&] { return drawn.load(); }, 60s)) {
            run.SkipWithError("the share list was not drawn");
            return;
        }
        toFrame = shownAt.load() - answered.load();
        runEvents(smokeRun() ? 200ms : 2000ms);
        memory = memoryOf(getpid());
        run.counters["rows_made"] = interface::testing::shareRowsMade(*panel.panel().rootObject());
        // The mounts still to try end with the login.
        panel.disconnect(*shared->fileSystem);
    }
    run.counters["answer_to_frame_ms"] = toFrame.count();
    run.counters["rss_mb"] = memory.rss / 1024;
    run.counters["pss_mb"] = memory.pss / 1024;
}
BENCHMARK(BM_ShareListThroughTheState)->Arg(20)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One of the benchmarks above with 20 and with 5000 shares, each count in a process of its own
// (the figures of one would otherwise carry what the other left behind), alternated over a few
// rounds: the medians of the time to the frame (the counter `frame`) and of the memory, and 5000
// shares against 20.
void shareListScaling(benchmark::State& run, const std::string& benchmark, const std::string& frame)
{
    if (!displayAvailable(run))
        return;
    const int rounds = smokeRun() ? 1 : 5;
    struct Figures {
        std::vector<double> toFrame;
        std::vector<double> pss;
        std::vector<double> rss;
    };
    std::map<int, Figures> figures;
    char folderTemplate[] = "/tmp/tovrin-share-list-XXXXXX";
    const std::filesystem::path folder = mkdtemp(folderTemplate) ? folderTemplate : "";
    for (auto _ : run) {
        for (int round = 0; round < rounds; ++round) {
            for (const int count : {20, 5000}) {
                const auto out = folder / ("round-" + std::to_string(round) + "-" + std::to_string(count) + ".json");
                const auto status = testing::ChildProcess::run(
                    {"/proc/self/exe", "--benchmark_filter=^" + benchmark + "/" + std::to_string(count) + "/",
                     "--benchmark_out_format=json", "--benchmark_out=" + out.string()},
                    folder / "runs.log");
                std::ifstream file(out);
                const auto report = nlohmann::json::parse(file, nullptr, false);
                if (status != 0 || report.is_discarded() || report["benchmarks"].empty() ||
                    report["benchmarks"][0].contains("error_message")) {
                    const auto why = "a run of " + benchmark + " failed: " + testing::logTail(folder / "runs.log");
                    run.SkipWithError(why.c_str());
                    return;
                }
                const auto& counters = report["benchmarks"][0];
                figures[count].toFrame.push_back(counters[frame].get<double>());
                figures[count].pss.push_back(counters["pss_mb"].get<double>());
                figures[count].rss.push_back(counters["rss_mb"].get<double>());
            }
        }
    }
    std::filesystem::remove_all(folder);
    const auto& few = figures[20];
    const auto& many = figures[5000];
    run.counters["frame_ms_20"] = median(few.toFrame);
    run.counters["frame_ms_5000"] = median(many.toFrame);
    run.counters["frame_ratio"] = median(many.toFrame) / median(few.toFrame);
    run.counters["pss_mb_20"] = median(few.pss);
    run.counters["pss_mb_5000"] = median(many.pss);
    run.counters["pss_ratio"] = median(many.pss) / median(few.pss);
    run.counters["rss_ratio"] = median(many.rss) / median(few.rss);
}

// The share list of a snapshot handed to the panel.
void BM_ShareListScaling(benchmark::State& run)
{
    shareListScaling(run, "BM_ShareListShown", "arrival_to_frame_ms");
}
BENCHMARK(BM_ShareListScaling)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The share list from the device's answer through the state and the bridge to the panel.
void BM_ShareListThroughTheStateScaling(benchmark::State& run)
{
    shareListScaling(run, "BM_ShareListThroughTheState", "answer_to_frame_ms");
}
BENCHMARK(BM_ShareListThroughTheStateScaling)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}
}
