#include "app/interface/list/StatusBadgeStyle.h"
#include "bench/app/interface/views/BenchWindow.h"
#include "bench/app/interface/views/IdleWakeups.h"
#include "bench/app/interface/views/InterfaceBench.h"

#include <benchmark/benchmark.h>

#include <QQmlProperty>
#include <QQuickItem>

#include <string>

namespace tovrin::bench {
namespace {

using namespace std::chrono_literals;
using interface::StateSnapshot;

// The badge of a saved device's page on the panel's background.
constexpr const char* badgeView = R"(
    import Tovrin 1.0
    import QtQuick
    Item {
        required property var badgeStyle
        implicitWidth: 420; implicitHeight: 400
        PanelMaterial { anchors.fill: parent }
        StatusBadge { x: 420 - 150 - 36; y: 36; style: badgeStyle }
    }
)";

Device listedDevice(int index, bool saved = false, ConnectionState connection = ConnectionState::notAuthenticated)
{
    Device device;
    device.id = "tovrin-" + std::to_string(1000 + index);
    device.name = "Tovrin " + std::to_string(index);
    device.host = device.id + ".local";
    device.model = index % 2 ? "Tovrin Kelpa" : "Tovrin Torsk";
    device.reachability = DeviceReachability::online;
    device.saved = saved;
    device.connection = connection;
    device.onboarded = true;
    return device;
}

// Two of them saved, so that no single saved device opens its page by itself; the first one
// connected.
StateSnapshot listOf(int count)
{
    StateSnapshot snapshot;
    snapshot.initialDiscoveryInProgress = false;
    for (int index = 0; index < count; ++index)
        snapshot.devices.push_back(listedDevice(index, index < 2, index == 0 ? ConnectionState::connected
                                                                            : ConnectionState::notAuthenticated));
    return snapshot;
}

// The device list shown with a few devices, one of them saved and connected, and nothing
// changing, against a bare Qt Quick window.
void BM_ListIdleWakeups(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    Wakeups perMinute;
    for (auto _ : run) {
        BenchBridge bridge;
        BenchWindow panel(bridge);
        panel.publish(listOf(5));
        panel.show();
        perMinute = wakeupsPerMinute(idleWindow);
    }
    reportWakeups(run, perMinute);
}
BENCHMARK(BM_ListIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A connected saved device's badge on a panel that was shown, then hidden: its animations must
// stop with the panel, so the process is as quiet as with a bare window.
void BM_HiddenBadgeIdleWakeups(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    Wakeups perMinute;
    for (auto _ : run) {
        const auto style = interface::statusBadgeValue(listedDevice(0, true, ConnectionState::connected));
        BenchBridge bridge;
        BenchWindow panel(bridge, badgeView, {{"badgeStyle", style}});
        panel.show();
        panel.hide();
        perMinute = wakeupsPerMinute(idleWindow);
    }
    reportWakeups(run, perMinute);
}
BENCHMARK(BM_HiddenBadgeIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The device cards in the visual tree: a Repeater's delegates are not its QObject children.
int cardCount(const QQuickItem& item)
{
    int cards = 0;
    for (const auto* child : item.childItems()) {
        if (QByteArray(child->metaObject()->className()).startsWith("DeviceCard_QMLTYPE"))
            ++cards;
        cards += cardCount(*child);
    }
    return cards;
}

// From a snapshot that adds a device to a list of 50 to the frame that shows its card, which
// comes first.
void BM_ListRepaintAfterAddedDevice(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    BenchBridge bridge;
    BenchWindow panel(bridge);
    const auto fifty = listOf(50);
    auto fiftyOne = fifty;
    fiftyOne.devices.push_back(listedDevice(50));
    fiftyOne.devices.back().id = "tovrin-0000";
    panel.publish(fifty);
    panel.show();
    double total = 0;
    for (auto _ : run) {
        const int frames = panel.framesSwapped();
        const auto started = std::chrono::steady_clock::now();
        panel.publish(fiftyOne);
        if (!panel.runUntilDrawn(frames, [&] { return cardCount(panel.root()) == 51; })) {
            run.SkipWithError("the added device's card was not drawn");
            return;
        }
        const std::chrono::duration<double> took = panel.lastFrameAt() - started;
        run.SetIterationTime(took.count());
        total += took.count();
        run.PauseTiming();
        const int before = panel.framesSwapped();
        panel.publish(fifty);
        panel.runUntilDrawn(before, [&] { return cardCount(panel.root()) == 50; });
        run.ResumeTiming();
    }
    run.counters["repaint_ms"] = 1000 * total / double(run.iterations());
    run.SetLabel(rendererName(panel.window()));
}
BENCHMARK(BM_ListRepaintAfterAddedDevice)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame of the list of 50 cards scrolled by a few pixels, from the scroll to the frame on
// screen; the renderer is the process's.
void BM_ListScrollFrame(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    BenchBridge bridge;
    BenchWindow panel(bridge);
    panel.publish(listOf(50));
    panel.show();
    auto* cards = panel.root().findChild<QQuickItem*>(QStringLiteral("cards"));
    auto* flickable = cards ? QQmlProperty::read(cards, QStringLiteral("contentItem")).value<QQuickItem*>() : nullptr;
    if (!flickable) {
        run.SkipWithError("the list has no scrolling area");
        return;
    }
    const double range = QQmlProperty::read(flickable, QStringLiteral("contentHeight")).toDouble() - flickable->height();
    double offset = 0;
    double total = 0;
    for (auto _ : run) {
        offset = offset + 7 > range ? 0 : offset + 7;
        const int frames = panel.framesSwapped();
        const auto started = std::chrono::steady_clock::now();
        QQmlProperty::write(flickable, QStringLiteral("contentY"), offset);
        if (!panel.runUntilDrawn(frames, [] { return true; })) {
            run.SkipWithError("no frame was drawn after the scroll");
            return;
        }
        const std::chrono::duration<double> took = panel.lastFrameAt() - started;
        run.SetIterationTime(took.count());
        total += took.count();
    }
    run.counters["frame_ms"] = 1000 * total / double(run.iterations());
    run.counters["scroll_range_px"] = range;
    run.SetLabel(rendererName(panel.window()));
}
BENCHMARK(BM_ListScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
