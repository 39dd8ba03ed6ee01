/*
 * Builds one device page from QML on scripted data and drives it from the GUI thread. The
 * constructor prepares the data, then the screen, then the window; open() afterwards hands the
 * screen its device id. Callers then alternate between pump() or idle(), which let events run, and
 * find() or picker(), which look at the result.
 */
#include "bench/app/interface/views/SignInPage.h"

#include "app/interface/detail/DeviceDetailCalls.h"
#include "app/interface/detail/DeviceDetailViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QTimer>


namespace tovrin::bench {

using namespace interface;

// A failed load does not throw: screen_ ends up null, ok() answers false and failure() holds the
// component's error text.
SignInPage::SignInPage(std::vector<Tovrind::Account> accounts)
{
    DeviceDetailCalls::install(&calls_);
    calls_.accounts = std::move(accounts);
    Device shown;
    shown.id = "d1";
    shown.name = "Living Room";
    shown.host = "d1.local";
    shown.model = "Tovrin Kelpa";
    shown.reachability = DeviceReachability::online;
    shown.onboarded = true;
    const Tovrind::Target target(shown.id, {shown.host});
    bridge_.state.devices = {shown};
    bridge_.state.answers[shown.id].target = target;
    calls_.targets.insert_or_assign(shown.id, target);

    context_.install(engine_);
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/DeviceDetailScreen.qml")));
    screen_.reset(component.create());
    auto* item = qobject_cast<QQuickItem*>(screen_.get());
    if (!item) {
        failure_ = component.errorString().toStdString();
        screen_.reset();
        return;
    }
    window_.resize(420, 520);
    window_.setColor(QColor(30, 30, 34));
    // This sets the visual parent alone; screen_ stays the owner and deletes the item.
    item->setParentItem(window_.contentItem());
    item->setWidth(420);
    window_.show();
}

void SignInPage::open()
{
    // As the popup does: the id comes once the screen is made.
    screen_->setProperty("deviceId", QStringLiteral("d1"));
}

SignInPage::~SignInPage()
{
    // The screen goes while the scripted calls are still installed, so its teardown never meets a
    // null set of calls.
    screen_.reset();
    DeviceDetailCalls::install(nullptr);
}

bool SignInPage::pump(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      const std::function<void()>& everyRound)
{
    QElapsedTimer waited;
    waited.start();
    // Wakes the loop often enough to look at `done` and the limit, without spinning.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.start(4);
    while (!done()) {
        // The limit is checked after `done` and between rounds: a condition that already holds
        // gives true even with a limit of zero, and a long round can overrun the limit.
        if (waited.elapsed() > limit.count())
            return false;
        if (everyRound)
            everyRound();
        bridge_.settle();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void SignInPage::idle(std::chrono::milliseconds period)
{
    QEventLoop loop;
    QTimer::singleShot(period, &loop, &QEventLoop::quit);
    loop.exec();
}

QQuickItem* SignInPage::find(const char* objectName) const
{
    return screen_ ? screen_->findChild<QQuickItem*>(QString::fromLatin1(objectName)) : nullptr;
}

QObject* SignInPage::picker() const
{
    auto* detail = screen_ ? screen_->findChild<DeviceDetailViewModel*>(QStringLiteral("deviceDetail")) : nullptr;
    // The property is read once every link up to the picker exists; until then the answer is null,
    // so this can be polled.
    return detail && detail->rules() && detail->rules()->signIn().picker()
               ? detail->property("picker").value<QObject*>()
               : nullptr;
}

}
