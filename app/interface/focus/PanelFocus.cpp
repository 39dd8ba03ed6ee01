/*
 * Turns changes of the QML properties, and the focus and window signals, into one queued pass that
 * asks rules_ where the keyboard focus belongs and tries the answers in order. followScreen and
 * followWindow swap the objects listened to, and both lead to schedule, which queues follow. A
 * pass that has places to try but finds no taker looks again after the next frame.
 */
#include "app/interface/focus/PanelFocus.h"

#include "app/interface/focus/KeyboardFocus.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace tovrin::interface {

namespace {

KeyboardFocusAttached* keysOf(QQuickItem* item)
{
    return qobject_cast<KeyboardFocusAttached*>(qmlAttachedPropertiesObject<KeyboardFocus>(item));
}

}

PanelFocus::PanelFocus(QObject* parent) : QObject(parent)
{
    connect(this, &PanelFocus::screenChanged, this, &PanelFocus::followScreen);
    connect(this, &PanelFocus::targetChanged, this, &PanelFocus::schedule);
    connect(this, &PanelFocus::sheetShownChanged, this, &PanelFocus::schedule);
}

void PanelFocus::followScreen()
{
    if (keys_)
        disconnect(keys_, nullptr, this, nullptr);
    // Counted even when the screen becomes null or an earlier one returns, so the rules see a new
    // value and owe the screen's choice the focus again.
    ++screens_;
    keys_ = screen_ ? keysOf(screen_) : nullptr;
    if (keys_) {
        connect(keys_, &KeyboardFocusAttached::controlFocusedChanged, this, &PanelFocus::schedule);
        connect(keys_, &KeyboardFocusAttached::focusedNameChanged, this, &PanelFocus::schedule);
    }
    if (screen_)
        connect(screen_, &QQuickItem::windowChanged, this, &PanelFocus::followWindow, Qt::UniqueConnection);
    followWindow(screen_ ? screen_->window() : nullptr);
}

void PanelFocus::followWindow(QQuickWindow* window)
{
    if (window_)
        disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    if (window_) {
        connect(window_, &QWindow::visibleChanged, this, &PanelFocus::schedule);
        connect(window_, &QWindow::activeChanged, this, &PanelFocus::schedule);
    }
    schedule();
}

void PanelFocus::schedule()
{
    if (scheduled_)
        return;
    // Several signals in one turn of the event loop, such as a new screen together with a new
    // target, share a single call of follow.
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &PanelFocus::follow, Qt::QueuedConnection);
}

void PanelFocus::follow()
{
    // Cleared before anything else, so that focus signals raised by place below can queue another
    // pass.
    scheduled_ = false;
    if (!keys_)
        return;
    auto* focused = window_ ? window_->activeFocusItem() : nullptr;
    const PanelFocusRules::Situation now{
        .screen = screens_,
        .target = target_.toStdString(),
        .active = window_ && window_->isVisible() && window_->isActive(),
        .sheetShown = sheetShown_,
        // A sheet's controls lie on the window's overlay, outside every screen.
        .sheetFocused = keys_->controlFocused() && focused && !screen_->isAncestorOf(focused),
        .controlFocused = keys_->controlFocused(),
        .lastFocused = keys_->focusedName().toStdString(),
    };
    const auto places = rules_.follow(now);
    for (const auto& place : places) {
        const bool inSheet = place.name == PanelFocusRules::sheetDefault;
        // The rules return places only when now.active holds, which requires window_, so its
        // content item can be read here without a check.
        auto* within = inSheet ? keysOf(window_->contentItem()) : keys_.data();
        if (within && within->place(QString::fromStdString(place.name), place.orFirst))
            return;
    }
    // Nothing shown can take the focus yet, as in the list while its first search runs: the frame
    // that shows what changed is the moment to look again.
    if (!places.empty())
        connect(window_, &QQuickWindow::afterAnimating, this, &PanelFocus::schedule,
                Qt::ConnectionType(Qt::SingleShotConnection | Qt::UniqueConnection));
}

}
