/*
 * Hosts either the application's panel or a given piece of QML in a window, keeps the window at
 * the root's implicit size and counts the frames it swaps. The free functions drive the GUI event
 * loop and deliver keys. A measurement reads the frame count, publishes a snapshot or sends input,
 * then runs events until its condition holds and a later frame was swapped.
 */
#include "bench/app/interface/views/BenchWindow.h"

#include "app/interface/bridge/Timers.h"
#include "app/interface/shell/PopupPanel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>

#include <stdexcept>

namespace tovrin::bench {

BenchWindow::BenchWindow(BenchBridge& bridge)
    : bridge_(bridge), context_(bridge, interface::Timers::real())
{
    auto panel = std::make_unique<interface::PopupPanel>(interface::PopupPanel::rootView(), &context_);
    root_ = panel->rootObject();
    if (!root_)
        throw std::runtime_error("the panel did not load");
    window_ = std::move(panel);
    watch();
}

BenchWindow::BenchWindow(BenchBridge& bridge, const char* qml, const QVariantMap& properties)
    : bridge_(bridge), context_(bridge, interface::Timers::real()), engine_(std::make_unique<QQmlEngine>()),
      window_(std::make_unique<QQuickWindow>())
{
    context_.install(*engine_);
    QQmlComponent component(engine_.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/Bench.qml")));
    made_.reset(component.createWithInitialProperties(properties));
    root_ = qobject_cast<QQuickItem*>(made_.get());
    if (!root_)
        throw std::runtime_error("the view did not load: " + component.errorString().toStdString());
    // This sets the visual parent only; made_ still owns the item.
    root_->setParentItem(window_->contentItem());
    window_->setColor(QColor(40, 44, 52));
    watch();
}

void BenchWindow::watch()
{
    const auto fit = [this] {
        root_->setSize({root_->implicitWidth(), root_->implicitHeight()});
        window_->resize(int(root_->width()), int(root_->height()));
    };
    fit();
    // With the window as context object, the connection ends when the window does.
    QObject::connect(root_, &QQuickItem::implicitHeightChanged, window_.get(), fit);
    QObject::connect(
        window_.get(), &QQuickWindow::frameSwapped, window_.get(),
        [this] {
            // The direct connection runs this on the emitting thread, which may be the render
            // thread, hence the atomics. The time is stored before the count, so whoever sees the
            // new count finds a time at least as recent.
            lastFrame_ = std::chrono::steady_clock::now();
            ++frames_;
        },
        Qt::DirectConnection);
}

BenchWindow::~BenchWindow()
{
    // The item goes before the window that shows it, and deferred deletions are flushed while the
    // engine and context still exist.
    made_.reset();
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BenchWindow::show(std::chrono::milliseconds settle)
{
    window_->show();
    runEvents(settle);
}

void BenchWindow::hide()
{
    window_->hide();
    runEvents(std::chrono::milliseconds(100));
}

void BenchWindow::publish(interface::StateSnapshot snapshot)
{
    // The state is replaced before the signal, since the bridge's snapshot() returns a reference
    // to it.
    bridge_.state = std::move(snapshot);
    Q_EMIT context_.snapshotChanged();
}

bool BenchWindow::runUntilDrawn(int frames, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // With 7 frames passed in, this needs a count of at least 8, even if `done` holds at once.
    return runEventsUntil([&] { return done() && frames_ > frames; }, limit);
}

void runEvents(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer waited;
    waited.start();
    // Wakes the wait below now and then to look at `done` and the limit: what the render thread
    // counts wakes nobody. A time-limited processEvents would not wait at all, and its spinning
    // would take a core from the state's and the render thread.
    QTimer tick;
    tick.start(50);
    while (!done()) {
        // `done` is tested first, so a condition met just as the limit passes still counts as
        // success; the limit can be overrun by about one tick plus the handling of events.
        if (waited.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pressKey(QQuickWindow& window, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(window.activeFocusItem(), &down);
    // The focus is looked up again because the press may have moved it, so the release can reach
    // another item.
    QCoreApplication::sendEvent(window.activeFocusItem(), &up);
}

}
