#include "app/interface/access/AccessRowViewModel.h"
#include "app/interface/access/BrowserAccessViewModel.h"
#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/UrlOpener.h"
#include "app/interface/shares/ShareSectionViewModel.h"
#include "bench/SmokeRun.h"
#include "bench/app/interface/ProcessFootprint.h"
#include "bench/app/interface/views/BenchWindow.h"
#include "bench/app/interface/views/IdleWakeups.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "bench/app/interface/views/SigningInPanel.h"
#include "bench/app/state/LoopbackShares.h"
#include "kit/api/identification/HostChecks.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/ScriptedKeychain.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace tovrin::bench {
namespace {

using interface::StateSnapshot;
using Seconds = std::chrono::duration<double>;

// The signed-in overview's browser access and File Sharing sections, with the page's margins.
constexpr const char* overviewView = R"(
    import Tovrin 1.0
    import QtQuick
    import QtQuick.Layouts
    Item {
        id: overview
        required property QtObject access
        required property QtObject shares
        implicitWidth: 420
        implicitHeight: sections.implicitHeight + 48
        PanelMaterial { anchors.fill: parent }
        ColumnLayout {
            id: sections
            x: 24; y: 24
            width: parent.width - 48
            BrowserAccessSection { access: overview.access; Layout.fillWidth: true }
            SharedFoldersSection { shares: overview.shares; Layout.fillWidth: true }
        }
    }
)";

// The benchmarks open nothing.
class NoUrlOpener final : public interface::UrlOpener {
public:
    void open(const QUrl&) override {}
};

StateSnapshot signedIn(const std::string& deviceId)
{
    Device device;
    device.id = deviceId;
    device.name = "Living Room";
    device.host = "10.0.0.5";
    device.connectionHost = "10.0.0.5";
    device.addresses = {"10.0.0.5", "100.64.1.2", "box.local"};
    device.reachability = DeviceReachability::online;
    device.saved = true;
    device.connection = ConnectionState::connected;
    device.shares = {{.name = "Media", .path = "/srv/media", .sharename = "Media",
                      .mountPath = "/run/user/1000/gvfs/media", .status = MountStatus::mounted},
                     {.name = "Photos", .path = "/srv/photos", .sharename = "Photos", .mountPath = std::nullopt,
                      .status = MountStatus::unmounted}};
    StateSnapshot snapshot;
    snapshot.initialDiscoveryInProgress = false;
    snapshot.devices = {device};
    auto& answers = snapshot.answers[deviceId];
    answers.isFileSharingEnabled = true;
    answers.hasShareList = true;
    return snapshot;
}

// The overview's two sections and their view models, which the device page would hold.
struct Overview {
    Overview(BenchBridge& bridge, const StateSnapshot& snapshot, interface::AccessAvailability::Probe probe)
        : access(new interface::BrowserAccessViewModel(bridge, snapshot.devices.front().id, interface::Timers::real(),
                                                       opener, std::move(probe))),
          shares(new interface::ShareSectionViewModel(bridge, snapshot.devices.front().id, opener)),
          window(bridge, overviewView,
                 {{"access", QVariant::fromValue<QObject*>(access)}, {"shares", QVariant::fromValue<QObject*>(shares)}})
    {
        access->setParent(&window.root());
        shares->setParent(&window.root());
        window.publish(snapshot);
        access->update(snapshot);
        shares->update(snapshot);
        access->setShown(true);
    }

    bool everyResultKnown() const
    {
        const auto rows = access->rows();
        return !rows.empty() && std::ranges::all_of(rows, [](QObject* row) {
            return qobject_cast<interface::AccessRowViewModel*>(row)->accessibleValue() != "Checking availability";
        });
    }

    NoUrlOpener opener;
    interface::BrowserAccessViewModel* access;
    interface::ShareSectionViewModel* shares;
    BenchWindow window;
};

// The signed-in overview opened on a device with three addresses, one of which never answers:
// from the opening to the frame that shows every result. The checks run at once, so the whole
// takes about as long as the slowest, which the library's time limit bounds.
void BM_AvailabilityShown(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    tovrin::testing::ScriptedKeychain keychain;
    tovrin::testing::MultiHostDevice device{{"10.0.0.5"}};
    device.pin();
    device.addHost("box.local");
    device.addHost("100.64.1.2").replyTo("system.discoveryInfo", {tovrin::testing::neverAnswered()});
    const auto snapshot = signedIn(device.deviceId);

    // Each probe's own time, to tell checks that run at once from checks that run in turn.
    std::mutex probesMutex;
    Seconds probesSummed{0};
    Seconds slowestProbe{0};
    auto timedProbe = [&](std::string host, std::string deviceId) -> asio::awaitable<bool> {
        const auto started = std::chrono::steady_clock::now();
        const bool available = co_await Tovrind::isKnownEndpointAvailable(std::move(host), std::move(deviceId));
        const Seconds took = std::chrono::steady_clock::now() - started;
        std::lock_guard lock(probesMutex);
        probesSummed += took;
        slowestProbe = std::max(slowestProbe, took);
        co_return available;
    };

    Seconds total{0};
    for (auto _ : run) {
        BenchBridge bridge;
        const auto started = std::chrono::steady_clock::now();
        Overview overview(bridge, snapshot, timedProbe);
        overview.window.window().show();
        if (!overview.window.runUntilDrawn(0, [&] { return overview.everyResultKnown(); })) {
            run.SkipWithError("not every address's availability was shown");
            return;
        }
        const Seconds took = overview.window.lastFrameAt() - started;
        run.SetIterationTime(took.count());
        total += took;
        // Each opening starts without connections, and the sessions go before their loop.
        bridge.runOnStateThread([&] { LocalHTTPSSessionPool::shared().removeSessions(device.deviceId); });
    }
    const auto iterations = double(run.iterations());
    run.counters["availability_s"] = total.count() / iterations;
    run.counters["slowest_probe_s"] = slowestProbe.count();
    run.counters["probes_summed_s"] = probesSummed.count() / iterations;
    // Near 1 when the checks run at once; near the sum over the slowest when they run in turn.
    run.counters["availability_over_slowest"] = total.count() / iterations / slowestProbe.count();
}
BENCHMARK(BM_AvailabilityShown)->Iterations(smokeRun() ? 1 : 3)->UseManualTime()->Unit(benchmark::kSecond);

// The signed-in overview shown with its results known and its shares settled, and nothing
// changing, against a bare Qt Quick window.
void BM_OverviewIdleWakeups(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    Wakeups perMinute;
    for (auto _ : run) {
        BenchBridge bridge;
        Overview overview(bridge, signedIn("kelpa"), [](std::string host, std::string) -> asio::awaitable<bool> {
            co_return host != "100.64.1.2";
        });
        overview.window.show();
        if (!overview.everyResultKnown()) {
            run.SkipWithError("the addresses were not checked");
            return;
        }
        perMinute = wakeupsPerMinute(idleWindow);
    }
    reportWakeups(run, perMinute);
}
BENCHMARK(BM_OverviewIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();


// The processor time per second of `pid` over `window`, from now; the caller's events wait.
double cpuPerSecond(pid_t pid, std::chrono::seconds window)
{
    const auto before = cpuSecondsOf(pid);
    std::this_thread::sleep_for(window);
    return (cpuSecondsOf(pid) - before) / double(window.count());
}

// The application's panel and state, signed in to the loopback device with its shares mounted,
// its page shown with the badge breathing and nothing else moving, against a bare Qt Quick window
// in a process of its own that shows the same badge breathing: the processor time each takes
// per second, and the panel's over the window's.
void BM_PanelAtRestCpu(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    auto* shared = LoopbackShares::forBenchmark(run);
    if (!shared)
        return;
    double panelCpu = 0;
    double bareCpu = 0;
    int height = 0;
    for (auto _ : run) {
        {
            SigningInPanel panel(*shared);
            panel.showPage();
            panel.signInThroughState();
            panel.untilEveryShareMounted();
            runEvents(std::chrono::seconds(2));
            // The panel's events run meanwhile, in a loop of this thread's own.
            QEventLoop loop;
            QTimer::singleShot(idleWindow, &loop, &QEventLoop::quit);
            const auto before = cpuSecondsOf(::getpid());
            loop.exec();
            panelCpu = (cpuSecondsOf(::getpid()) - before) / double(idleWindow.count());
            height = panel.panel().height();
            panel.disconnect(*shared->fileSystem);
        }
        // As high as the panel, so that both put as many pixels on the screen.
        auto bare = testing::ChildProcess::start(
            {TOVRIN_BARE_WINDOW, "--breathing", "--height=" + std::to_string(height)}, "/dev/null");
        if (!bare) {
            run.SkipWithError("the bare window did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        bareCpu = cpuPerSecond(bare->pid(), idleWindow);
    }
    run.counters["cpu_per_s"] = panelCpu;
    run.counters["bare_cpu_per_s"] = bareCpu;
    run.counters["cpu_ratio"] = panelCpu / std::max(bareCpu, 0.001);
    run.counters["panel_height"] = height;
}
BENCHMARK(BM_PanelAtRestCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}
}
