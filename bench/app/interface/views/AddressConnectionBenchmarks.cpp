#include "app/interface/bridge/AppStateModel.h"
#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PopupPanel.h"
#include "bench/Median.h"
#include "bench/SmokeRun.h"
#include "bench/app/interface/views/BenchWindow.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "bench/app/state/BenchState.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/SavedDevices.h"

#include <QElapsedTimer>
#include <QQuickItem>

#include <string>
#include <vector>

namespace tovrin {
namespace {

using bench::median;
using bench::pressKey;
using bench::runEventsUntil;

const std::string deviceAddress = "10.212.0.2";
// On the device's subnet, where nobody answers for it: its neighbour lookup fails.
const std::string silentAddress = "10.212.0.77";

// The panel on its state, as the application makes them, with the device at 10.212.0.2, saved
// and pinned or not, typed into the connect-by-address screen from the keyboard.
class AddressPanel {
public:
    explicit AddressPanel(bool saved)
        : saved_(savedDevices(saved)),
          model_([this](asio::io_context& loop) { return bench_.make(loop, false, saved_); }),
          context_(model_, interface::Timers::real()), panel_(interface::PopupPanel::rootView(), &context_)
    {
        QObject::connect(&model_, &interface::AppStateModel::snapshotChanged, &context_,
                         &interface::ViewContext::snapshotChanged);
        panel_.resize(420, 640);
        // Shown and given the keyboard, as the tray's click presents it.
        panel_.show();
        panel_.requestActivate();
        // A lone saved device opens its page once it is listed; the screen follows only after.
        if (saved)
            runEventsUntil([&] {
                auto* popup = find<QObject>("popup");
                return popup && popup->property("screen") == QLatin1String("detail");
            });
    }

    ~AddressPanel()
    {
        // The library's sessions live on the state's loop; they end before it does.
        model_.run(nullptr, [deviceId = device_.deviceId](std::shared_ptr<AppState>) -> asio::awaitable<void> {
            LocalHTTPSSessionPool::shared().removeSessions(deviceId);
            testing::endSharedProbeSessions();
            co_return;
        }, nullptr);
        model_.quit();
    }

    // From the list, or from the device's page where the panel opens on a lone saved device.
    bool openAddressScreen()
    {
        auto* popup = find<QObject>("popup");
        if (!popup)
            return false;
        if (popup->property("screen") == QLatin1String("detail"))
            QMetaObject::invokeMethod(popup, "leaveDetail");
        QMetaObject::invokeMethod(popup, "showAddressConnection");
        return fieldFocused();
    }

    bool fieldFocused()
    {
        return runEventsUntil([&] {
            auto* field = find<QQuickItem>("addressField");
            return field && field->hasActiveFocus();
        });
    }

    void selectAllAndType(const std::string& text)
    {
        pressKey(panel_, Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier);
        for (const char letter : text)
            pressKey(panel_, letter == '.' ? Qt::Key_Period : Qt::Key(letter), QString(QChar(letter)));
    }

    // From Return to the message under the field, or to the device's page; the message, if any.
    std::pair<double, QString> connect()
    {
        QElapsedTimer answered;
        answered.start();
        pressKey(panel_, Qt::Key_Return, QStringLiteral("\r"));
        runEventsUntil([&] { return !message().isEmpty() || !find<QObject>("addressField"); });
        return {double(answered.elapsed()), message()};
    }

    QString message()
    {
        auto* error = find<QObject>("addressError");
        return error && error->property("visible").toBool() ? error->property("text").toString() : QString();
    }

private:
    // Pinned before the state starts, as a sign-in left it.
    std::vector<SavedDevice> savedDevices(bool saved) const
    {
        if (!saved)
            return {};
        device_.pin();
        return {testing::savedDevice(device_.deviceId, "Tovrin", deviceAddress)};
    }

    template <typename T>
    T* find(const char* objectName) const
    {
        return panel_.contentItem()->findChild<T*>(QLatin1String(objectName));
    }

    bench::BenchState bench_;
    testing::MultiHostDevice device_{{deviceAddress}};
    std::vector<SavedDevice> saved_;
    interface::AppStateModel model_;
    interface::ViewContext context_;
    interface::PopupPanel panel_;
};

// A mistyped address, then the right one, as a user corrects it: the real panel and state, with
// their own clock, in a network namespace of the run's own. Each round types 10.212.0.77 and
// presses Return, waits for its message, then selects all, types 10.212.0.2 and presses Return.
// Argument: the device is saved and pinned (1) or not (0).
// - silent_ms: Return on the silent address to its message (median).
// - device_ms: Return on the device's address to its page (median).
// A round in which the device's address shows a message fails the run.
void BM_AddressAfterASilentOne(benchmark::State& run)
{
    if (!bench::displayAvailable(run))
        return;
    std::string whyNot;
    auto space = testing::NetworkNamespace::create(whyNot);
    if (!space) {
        run.SkipWithError(whyNot.c_str());
        return;
    }
    testing::NetworkNamespace::Stay inside(*space);
    // The device itself is reached through the loopback routes; the link carries the neighbour
    // lookups for the silent address, which the unaddressed peer never answers.
    if (!space->ipBatch({"link add tovrin0 type veth peer name tovrin1", "addr add 10.212.0.1/24 dev tovrin0",
                         "link set tovrin0 up", "link set tovrin1 up"})) {
        run.SkipWithError("the network namespace's link could not be made");
        return;
    }
    AddressPanel panel(run.range(0) != 0);
    std::vector<double> silent;
    std::vector<double> device;
    for (auto _ : run) {
        for (int round = 0; round < (bench::smokeRun() ? 1 : 5); ++round) {
            if (!panel.openAddressScreen()) {
                run.SkipWithError("the address field did not take the focus");
                return;
            }
            panel.selectAllAndType(silentAddress);
            const auto [silentTime, silentMessage] = panel.connect();
            if (silentMessage.isEmpty() || !panel.fieldFocused()) {
                run.SkipWithError("the silent address showed no message, or the field did not take the focus back");
                return;
            }
            panel.selectAllAndType(deviceAddress);
            const auto [deviceTime, deviceMessage] = panel.connect();
            if (!deviceMessage.isEmpty()) {
                run.SkipWithError(("the device's address showed: " + deviceMessage.toStdString()).c_str());
                return;
            }
            silent.push_back(silentTime);
            device.push_back(deviceTime);
        }
    }
    run.counters["silent_ms"] = median(silent);
    run.counters["device_ms"] = median(device);
}
BENCHMARK(BM_AddressAfterASilentOne)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}
}
