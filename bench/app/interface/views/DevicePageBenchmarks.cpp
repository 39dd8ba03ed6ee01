#include "app/interface/access/AccessRowViewModel.h"
#include "app/interface/access/BrowserAccessViewModel.h"
#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/UrlOpener.h"
#include "app/interface/shares/ShareSectionViewModel.h"
#include "bench/SmokeRun.h"
#include "bench/app/interface/views/BenchWindow.h"
#include "bench/app/interface/views/IdleWakeups.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "kit/api/identification/HostChecks.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/ScriptedKeychain.h"

#include <benchmark/benchmark.h>

#include <QQuickItem>

#include <algorithm>
#include <memory>
#include <mutex>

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

}
}
