#include "app/interface/bridge/AppStateModel.h"
#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/state/AppState.h"
#include "bench/SmokeRun.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "bench/app/state/BenchState.h"
#include "bench/app/state/LoopbackShares.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "tests/support/LoopbackSharingDevice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tovrin::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The application's panel and its state on a thread of their own, as the application makes
// them, with the saved device at 127.0.0.1 whose shares the loopback smbd serves.
class SigningInPanel {
public:
    explicit SigningInPanel(const LoopbackShares& shared)
        : device_(*shared.server, LoopbackShares::shares),
          model_([this](asio::io_context& loop) { return bench_.make(loop, false, {device_.saved()}); }),
          context_(model_, interface::Timers::real()),
          panel_(interface::PopupPanel::rootView(), &context_)
    {
        QObject::connect(&model_, &interface::AppStateModel::snapshotChanged, &context_,
                         &interface::ViewContext::snapshotChanged);
        panel_.resize(420, 640);
        if (!runUntil([&] { return listed() && listed()->reachability == DeviceReachability::online; }))
            throw std::runtime_error("the saved device was not found online");
    }

    ~SigningInPanel()
    {
        // The library's sessions live on the state's loop; they end before it does.
        model_.run(nullptr, [deviceId = id()](std::shared_ptr<AppState>) -> asio::awaitable<void> {
            LocalHTTPSSessionPool::shared().removeSessions(deviceId);
            testing::endSharedProbeSessions();
            co_return;
        }, nullptr);
        model_.quit();
    }

    // From Return on the password in the panel to the first share mounted: the device's page is
    // opened, Connect pressed and the password typed beforehand.
    Seconds returnToFirstMounted()
    {
        panel_.show();
        auto* popup = find<QObject>("popup");
        if (!popup || !QMetaObject::invokeMethod(popup, "select", Q_ARG(QString, QString::fromStdString(id()))))
            throw std::runtime_error("the device's page could not be opened");
        QObject* detail = nullptr;
        const auto offersConnect = [&] {
            detail = find<QObject>("deviceDetail");
            return detail && detail->property("content") == QLatin1String("signedOutButtons");
        };
        if (!runUntil(offersConnect))
            throw std::runtime_error("the device's page did not offer Connect");
        QMetaObject::invokeMethod(detail, "connect");
        QQuickItem* field = nullptr;
        if (!runUntil([&] { return (field = find<QQuickItem>("passwordField")) && field->hasActiveFocus(); }))
            throw std::runtime_error("the password field did not take the focus");
        // Whatever an earlier sign-in left in the field goes first.
        press(Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier);
        press(Qt::Key_Backspace, {});
        for (const QChar letter : QString::fromLatin1(testing::LoopbackSharingDevice::password))
            press(Qt::Key(letter.toUpper().unicode()), letter);
        const auto started = Clock::now();
        press(Qt::Key_Return, QStringLiteral("\r"));
        return untilFirstMounted(started);
    }

    // From the state's own sign-in, asked of it with the panel hidden, to the first share mounted.
    Seconds signInToFirstMounted()
    {
        panel_.hide();
        const auto started = Clock::now();
        model_.run(nullptr, [deviceId = id()](std::shared_ptr<AppState> state) {
            return state->signIn(deviceId, testing::LoopbackSharingDevice::account(),
                                 testing::LoopbackSharingDevice::password, std::nullopt);
        }, nullptr);
        return untilFirstMounted(started);
    }

    // Once the other shares are mounted too, disconnects through the state, untimed, until every
    // share is unmounted.
    void disconnect(platform::netfs::NetworkFileSystem& fileSystem)
    {
        const auto everyShareMounted = [&] {
            return listed()->shares.size() == LoopbackShares::shares.size()
                   && std::ranges::all_of(listed()->shares, [](const Share& share) {
                          return share.status == MountStatus::mounted;
                      });
        };
        if (!runUntil(everyShareMounted, 60s))
            throw std::runtime_error("the shares were not all mounted");
        auto done = std::make_shared<bool>(false);
        model_.run(nullptr, [deviceId = id()](std::shared_ptr<AppState> state) { return state->disconnect(deviceId); },
                   [done](std::exception_ptr) { *done = true; });
        if (!runUntil([&] { return *done && listed()->connection == ConnectionState::notAuthenticated; }, 60s))
            throw std::runtime_error("the device was not disconnected");
        waitUntilNoneListed(fileSystem);
    }

private:
    const std::string& id() const { return device_.device.deviceId; }

    const Device* listed() const
    {
        const auto& devices = model_.snapshot().devices;
        const auto found = std::ranges::find(devices, id(), &Device::id);
        return found == devices.end() ? nullptr : &*found;
    }

    template <typename T>
    T* find(const char* objectName) const
    {
        return panel_.rootObject() ? panel_.rootObject()->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
    }

    // A key pressed and released on the panel's item with the focus.
    void press(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(panel_.activeFocusItem(), &down);
        QCoreApplication::sendEvent(panel_.activeFocusItem(), &up);
    }

    Seconds untilFirstMounted(Clock::time_point started)
    {
        const auto mounted = [&] {
            return listed() && std::ranges::any_of(listed()->shares, [](const Share& share) {
                return share.status == MountStatus::mounted;
            });
        };
        if (!runUntil(mounted, 60s))
            throw std::runtime_error("no share was mounted");
        return Clock::now() - started;
    }

    // Runs the GUI thread's events, where the state's snapshots arrive, until `done` holds.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > limit.count())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }

    BenchState bench_;
    testing::LoopbackSharingDevice device_;
    interface::AppStateModel model_;
    interface::ViewContext context_;
    interface::PopupPanel panel_;
};

// One iteration is one paired round: Return on the password in the application's panel until
// the first share is mounted, against the state's own sign-in of the same account on the same
// device and shares, with nothing of the interface in its way; each turn ends disconnected.
// `ratio` is the panel's time over the state's; the goal is 1.2 at most.
void BM_ReturnToFirstShareMounted(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    auto* shared = LoopbackShares::forBenchmark(run);
    if (!shared)
        return;
    SigningInPanel panel(*shared);
    PairedRounds rounds("panel", "state");
    for (auto _ : run)
        rounds.round(
            run,
            [&] {
                const auto time = panel.returnToFirstMounted();
                panel.disconnect(*shared->fileSystem);
                return time;
            },
            [&] {
                const auto time = panel.signInToFirstMounted();
                panel.disconnect(*shared->fileSystem);
                return time;
            });
    rounds.report(run);
}
BENCHMARK(BM_ReturnToFirstShareMounted)->Iterations(smokeRun() ? 1 : 5)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
