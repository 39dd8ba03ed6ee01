#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/interface/shell/StatusItemController.h"
#include "app/interface/shell/UpdateMenuSource.h"
#include "app/interface/shares/ShareRowsModel.h"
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

#include <QAccessible>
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
#include <random>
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
// right of the screen, on a state the benchmark sets, and the frames the panel puts on screen.
class SharePanel {
public:
    SharePanel()
    {
        auto checking = interface::testing::sharingDevice(0);
        checking.answers.begin()->second.hasShareList = false;
        bridge_.state = checking;
        controller_.presentPanelWhenReady();
        runEvents(1000ms);
    }

    // The time from the state's new snapshot to the first frame after it that shows share rows;
    // none when no such frame came.
    std::optional<Milliseconds> show(const interface::StateSnapshot& snapshot)
    {
        const int before = swapped_;
        bridge_.state = snapshot;
        const auto arrived = std::chrono::steady_clock::now();
        Q_EMIT context_.snapshotChanged();
        runEventsUntil([&] { return swapped_ > before && rowsMade() > 0; }, 60s);
        if (swapped_ <= before)
            return std::nullopt;
        return lastFrame_.load() - arrived;
    }

    interface::PopupPanel& panel() { return controller_.panel(); }
    int rowsMade() { return interface::testing::shareRowsMade(*panel().rootObject()); }

private:
    interface::testing::FakeStateBridge bridge_;
    interface::ViewContext context_{bridge_, interface::Timers::real()};
    NoUpdates updates_;
    const interface::PanelScreen screen_{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
    QObject frames_;
    std::atomic<int> swapped_ = 0;
    std::atomic<std::chrono::steady_clock::time_point> lastFrame_{};
    interface::StatusItemController controller_{
        bridge_, updates_, interface::Timers::real(),
        [this] {
            auto panel = std::make_unique<interface::PopupPanel>(interface::PopupPanel::rootView(), &context_);
            QObject::connect(
                panel.get(), &QQuickWindow::frameSwapped, &frames_,
                [this] {
                    lastFrame_ = std::chrono::steady_clock::now();
                    ++swapped_;
                },
                Qt::DirectConnection);
            return panel;
        },
        [] {},
        interface::StatusItemController::Desktop{
            .iconGeometry = [] { return interface::PanelRect{1200, 1, 22, 22}; },
            .trayGeometry = [] { return interface::PanelRect{}; },
            .screens = [this] { return std::vector{screen_}; },
            .primaryScreen = [this] { return screen_; },
            .cursor = [] { return std::optional<interface::PanelRect>(); },
            .trayAvailable = [] { return true; },
            .trayReportsPosition = [] { return true; },
        }};
};

// The panel while the device's first share list arrives with `count` shares: the time from its
// arrival to the frame that shows it, and the process's memory once it has settled.
void BM_ShareListShown(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    const int count = static_cast<int>(run.range(0));
    Milliseconds toFrame{0};
    Memory memory;
    for (auto _ : run) {
        SharePanel shown;
        const auto drawn = shown.show(interface::testing::sharingDevice(count));
        if (!drawn) {
            run.SkipWithError("the share list was not drawn");
            return;
        }
        toFrame = *drawn;
        runEvents(smokeRun() ? 200ms : 2000ms);
        memory = memoryOf(getpid());
        run.counters["panel_height"] = shown.panel().height();
        run.counters["rows_made"] = shown.rowsMade();
    }
    run.counters["arrival_to_frame_ms"] = toFrame.count();
    run.counters["rss_mb"] = memory.rss / 1024;
    run.counters["pss_mb"] = memory.pss / 1024;
}
BENCHMARK(BM_ShareListShown)->Arg(20)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The device's shares in another order: reversed (every share moves), one moved from the end to the
// start, or shuffled with every tenth share gone and as many new ones.
interface::StateSnapshot reordered(int count, int how)
{
    auto snapshot = interface::testing::sharingDevice(count);
    auto& device = snapshot.devices.front();
    auto shares = device.shares.items();
    if (how == 0) {
        std::ranges::reverse(shares);
    } else if (how == 1) {
        std::rotate(shares.begin(), shares.end() - 1, shares.end());
    } else {
        std::mt19937 random(5000);
        std::ranges::shuffle(shares, random);
        for (std::size_t index = 0; index < shares.size(); index += 10)
            shares[index].sharename = shares[index].name = "New " + shares[index].sharename;
    }
    device.shares = std::move(shares);
    return snapshot;
}

const char* const orders[] = {"reversed", "last to first", "shuffled, a tenth renamed"};

// A shown list of `count` shares, scrolled to its middle, that comes again in another order: from
// the new list's arrival to the frame that shows it.
void BM_ShareListReordered(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    const int count = static_cast<int>(run.range(0));
    const int how = static_cast<int>(run.range(1));
    std::vector<double> toFrame;
    for (auto _ : run) {
        SharePanel shown;
        if (!shown.show(interface::testing::sharingDevice(count))) {
            run.SkipWithError("the share list was not drawn");
            return;
        }
        auto* page = shown.panel().rootObject()->findChild<QQuickItem*>(QStringLiteral("pageScroll"));
        auto* view = page ? page->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!view) {
            run.SkipWithError("no page to scroll");
            return;
        }
        view->setProperty("contentY", (view->property("contentHeight").toDouble() - view->height()) / 2);
        runEvents(smokeRun() ? 100ms : 500ms);
        const auto drawn = shown.show(reordered(count, how));
        if (!drawn) {
            run.SkipWithError("the new order was not drawn");
            return;
        }
        toFrame.push_back(drawn->count());
        run.counters["rows_made"] = shown.rowsMade();
    }
    run.SetLabel(orders[how]);
    run.counters["arrival_to_frame_ms"] = median(toFrame);
}
BENCHMARK(BM_ShareListReordered)
    ->ArgsProduct({{20, 5000}, {0, 1, 2}})
    ->Iterations(smokeRun() ? 1 : 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a screen reader reads of the panel: every node's name and role, through the tree's
// childCount() and child(), from the window down. Answers the nodes read.
int readTree(QAccessibleInterface& node)
{
    benchmark::DoNotOptimize(node.text(QAccessible::Name));
    benchmark::DoNotOptimize(node.role());
    int read = 1;
    for (int index = 0; index < node.childCount(); ++index)
        if (auto* below = node.child(index))
            read += readTree(*below);
    return read;
}

// A reader's walk of the panel showing 5000 shares against one showing 50, in one run: `ratio` is
// the median time of a walk at 5000 over that at 50, and the nodes each walk read. Sound: a walk
// costs what it reads, whatever the list's length.
void BM_ShareListReaderWalk(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    std::map<int, std::vector<double>> walks;
    std::map<int, int> nodes;
    for (auto _ : run) {
        for (const int count : {50, 5000}) {
            SharePanel shown;
            if (!shown.show(interface::testing::sharingDevice(count))) {
                run.SkipWithError("the share list was not drawn");
                return;
            }
            auto* window = QAccessible::queryAccessibleInterface(&shown.panel());
            if (!window) {
                run.SkipWithError("the panel has no accessible interface");
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            nodes[count] = readTree(*window);
            walks[count].push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
        }
    }
    run.counters["walk_ms_50"] = median(walks[50]);
    run.counters["walk_ms_5000"] = median(walks[5000]);
    run.counters["nodes_50"] = nodes[50];
    run.counters["nodes_5000"] = nodes[5000];
    run.counters["ratio"] = median(walks[5000]) / median(walks[50]);
}
BENCHMARK(BM_ShareListReaderWalk)->Iterations(smokeRun() ? 1 : 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows' model alone telling a view of the new order of `count` shares, with no view to hear it.
void BM_ShareRowsReordered(benchmark::State& run)
{
    const int count = static_cast<int>(run.range(0));
    const int how = static_cast<int>(run.range(1));
    const auto before = interface::testing::sharingDevice(count).devices.front().shares;
    const auto after = reordered(count, how).devices.front().shares;
    for (auto _ : run) {
        interface::ShareRowsModel rows;
        rows.show(before);
        rows.show(after);
        benchmark::DoNotOptimize(rows.rowCount());
    }
    run.SetLabel(orders[how]);
}
BENCHMARK(BM_ShareRowsReordered)->ArgsProduct({{500, 5000, 50000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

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
