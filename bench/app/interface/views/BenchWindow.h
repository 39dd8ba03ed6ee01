#pragma once

#include "app/interface/bridge/ViewContext.h"
#include "bench/app/interface/views/BenchBridge.h"
#include "tests/support/HangGuard.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QQuickItem;

namespace tovrin::bench {

// The real views in a window of their own on the benchmark's bridge and real timers, sized to
// the view's implicit size.
class BenchWindow {
public:
    // The panel as the application makes it.
    explicit BenchWindow(BenchBridge& bridge);
    // `qml` as if it were a file beside the views; throws when it does not load.
    BenchWindow(BenchBridge& bridge, const char* qml, const QVariantMap& properties = {});
    ~BenchWindow();

    QQuickItem& root() const { return *root_; }
    QQuickWindow& window() { return *window_; }

    // Shows the window and lets it draw and settle for `settle`.
    void show(std::chrono::milliseconds settle = std::chrono::milliseconds(1000));
    void hide();
    // Hands the views a new snapshot, as the application does after the state changed.
    void publish(interface::StateSnapshot snapshot);

    // Frames drawn so far, and the moment the last one was on screen.
    int framesSwapped() const { return frames_; }
    std::chrono::steady_clock::time_point lastFrameAt() const { return lastFrame_.load(); }
    // Runs events until `done` holds and one more frame than `frames` was drawn; false after
    // `limit`.
    bool runUntilDrawn(int frames, const std::function<bool()>& done, std::chrono::milliseconds limit = testing::hangGuard);

private:
    // Follows the root's implicit size and counts the frames.
    void watch();

    BenchBridge& bridge_;
    interface::ViewContext context_;
    std::unique_ptr<QQmlEngine> engine_;  // the QML text's; the panel has its own
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QObject> made_;
    QQuickItem* root_ = nullptr;
    std::atomic<int> frames_ = 0;
    std::atomic<std::chrono::steady_clock::time_point> lastFrame_{};
};

// Runs the GUI thread's events for `duration`.
void runEvents(std::chrono::milliseconds duration);
// Runs the GUI thread's events, where the state's snapshots arrive, until `done` holds; false
// after `limit`. The thread sleeps between events, as the application's does.
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
// A key pressed and released on the item of `window` that has the focus, as a keyboard types it.
void pressKey(QQuickWindow& window, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}
