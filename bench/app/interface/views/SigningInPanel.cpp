/*
 * Times how long a sign-in takes until a first share is mounted, once through key presses in the
 * panel and once asked of the state directly. Both ways end in the same wait, which polls the
 * model's snapshot while events run, so their times are comparable. Work for the state is handed
 * over through model_.run(), and its effects are read back from the snapshot. A turn is one of the
 * two timed calls, then untilEveryShareMounted(), then disconnect(), which leaves the device
 * signed out for the next turn. Waits that run out throw std::runtime_error.
 */
#include "bench/app/interface/views/SigningInPanel.h"

#include "app/interface/bridge/Timers.h"
#include "app/state/AppState.h"
#include "bench/app/interface/views/BenchWindow.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/NoRedirectSessions.h"

#include <QQuickItem>

#include <algorithm>
#include <stdexcept>

namespace tovrin::bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Returns once the snapshot lists the device as online, so the timed calls start with discovery of
// the device already behind them.
SigningInPanel::SigningInPanel(const LoopbackShares& shared, const std::vector<std::string>& shares)
    : shares_(shares),
      device_(*shared.server, shares),
      model_([this](asio::io_context& loop) { return bench_.make(loop, false, {device_.saved()}); }),
      context_(model_, interface::Timers::real()),
      panel_(interface::PopupPanel::rootView(), &context_)
{
    QObject::connect(&model_, &interface::AppStateModel::snapshotChanged, &context_,
                     &interface::ViewContext::snapshotChanged);
    panel_.resize(420, 640);
    if (!runEventsUntil([&] { return listed() && listed()->reachability == DeviceReachability::online; }))
        throw std::runtime_error("the saved device was not found online");
}

// The cleanup is queued before quit(), while the state's loop still takes work. The device id is
// copied into the task, so the task does not reach back into this object for it.
SigningInPanel::~SigningInPanel()
{
    // The library's sessions live on the state's loop; they end before it does.
    model_.run(nullptr, [deviceId = id()](std::shared_ptr<AppState>) -> asio::awaitable<void> {
        LocalHTTPSSessionPool::shared().removeSessions(deviceId);
        testing::endSharedProbeSessions();
        co_return;
    }, nullptr);
    model_.quit();
}

void SigningInPanel::showPage()
{
    panel_.show();
    auto* popup = find<QObject>("popup");
    if (!popup || !QMetaObject::invokeMethod(popup, "select", Q_ARG(QString, QString::fromStdString(id()))))
        throw std::runtime_error("the device's page could not be opened");
    // The view model is looked up anew in each round, since selecting the device may not have made
    // it yet; a missing one counts as not ready.
    const auto offersConnect = [&] {
        auto* detail = find<QObject>("deviceDetail");
        return detail && detail->property("content") == QLatin1String("signedOutButtons");
    };
    if (!runEventsUntil(offersConnect))
        throw std::runtime_error("the device's page did not offer Connect");
}

Seconds SigningInPanel::returnToFirstMounted()
{
    showPage();
    QMetaObject::invokeMethod(find<QObject>("deviceDetail"), "connect");
    QQuickItem* field = nullptr;
    // The assignment inside the condition keeps the field from the last round, so `field` is set
    // and focused when the wait succeeds. Keys typed before it has the focus would go elsewhere.
    if (!runEventsUntil([&] { return (field = find<QQuickItem>("passwordField")) && field->hasActiveFocus(); }))
        throw std::runtime_error("the password field did not take the focus");
    // Whatever an earlier sign-in left in the field goes first.
    pressKey(panel_, Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier);
    pressKey(panel_, Qt::Key_Backspace, {});
    // Qt's key codes for Latin letters equal their upper case characters: 'a' is sent as key 0x41,
    // Qt::Key_A, with the text "a".
    for (const QChar letter : QString::fromLatin1(testing::LoopbackSharingDevice::password))
        pressKey(panel_, Qt::Key(letter.toUpper().unicode()), letter);
    // The clock starts before the key press, so the panel's own handling of Return is part of the
    // time.
    const auto started = Clock::now();
    pressKey(panel_, Qt::Key_Return, QStringLiteral("\r"));
    return untilFirstMounted(started);
}

void SigningInPanel::signInThroughState()
{
    model_.run(nullptr, [deviceId = id()](std::shared_ptr<AppState> state) {
        return state->signIn(deviceId, testing::LoopbackSharingDevice::account(),
                             testing::LoopbackSharingDevice::password, std::nullopt);
    }, nullptr);
}

Seconds SigningInPanel::signInToFirstMounted()
{
    // Hidden before the clock starts, so that the panel's drawing stays out of this side of the
    // comparison.
    panel_.hide();
    const auto started = Clock::now();
    signInThroughState();
    return untilFirstMounted(started);
}

void SigningInPanel::untilEveryShareMounted()
{
    const auto everyShareMounted = [&] {
        // The sizes are compared first because all_of holds for an empty list. With three shares
        // expected, two listed and mounted are not enough.
        return listed()->shares.size() == shares_.size() && std::ranges::all_of(listed()->shares, [](const Share& share) {
                   return share.status == MountStatus::mounted;
               });
    };
    if (!runEventsUntil(everyShareMounted, 60s))
        throw std::runtime_error("the shares were not all mounted");
}

void SigningInPanel::disconnect(platform::netfs::NetworkFileSystem& fileSystem)
{
    // Shared with the completion handler, which may still run after this function has left by
    // throwing.
    auto done = std::make_shared<bool>(false);
    model_.run(nullptr, [deviceId = id()](std::shared_ptr<AppState> state) { return state->disconnect(deviceId); },
               [done](std::exception_ptr) { *done = true; });
    // The handler sets the flag whatever exception it is given, so the connection state has to
    // confirm that the device is really signed out.
    if (!runEventsUntil([&] { return *done && listed()->connection == ConnectionState::notAuthenticated; }, 60s))
        throw std::runtime_error("the device was not disconnected");
    waitUntilNoneListed(fileSystem);
}

// The pointer leads into the model's current snapshot, so it is fetched again for each look and
// not kept while events run. Null means the device is not in the list.
const Device* SigningInPanel::listed() const
{
    const auto& devices = model_.snapshot().devices;
    const auto found = std::ranges::find(devices, id(), &Device::id);
    return found == devices.end() ? nullptr : &*found;
}

template <typename T>
T* SigningInPanel::find(const char* objectName) const
{
    return panel_.rootObject() ? panel_.rootObject()->findChild<T*>(QString::fromLatin1(objectName)) : nullptr;
}

Seconds SigningInPanel::untilFirstMounted(Clock::time_point started)
{
    // One mounted share of several is enough, and a device not listed yet counts as not mounted.
    const auto mounted = [&] {
        return listed() && std::ranges::any_of(listed()->shares, [](const Share& share) {
            return share.status == MountStatus::mounted;
        });
    };
    if (!runEventsUntil(mounted, 60s))
        throw std::runtime_error("no share was mounted");
    return Clock::now() - started;
}

}
