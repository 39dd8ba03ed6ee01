/*
 * Filters the window's mouse events: each press decides whether it and the events up to its
 * release are swallowed, from the time since the last press and whether the screen changed in
 * between.
 */
#include "app/interface/focus/ScreenClickGuard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStyleHints>

#include <utility>

namespace tovrin::interface {

ScreenClickGuard::ScreenClickGuard(QObject* parent) : QObject(parent)
{
    connect(this, &ScreenClickGuard::screenChanged, this, &ScreenClickGuard::followScreen);
}

void ScreenClickGuard::followScreen()
{
    screenChangedSincePress_ = true;
    if (!screen_)
        return;
    connect(screen_, &QQuickItem::windowChanged, this, &ScreenClickGuard::followWindow, Qt::UniqueConnection);
    followWindow(screen_->window());
}

void ScreenClickGuard::followWindow(QQuickWindow* window)
{
    if (window == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
}

bool ScreenClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto at = static_cast<QMouseEvent*>(event)->timestamp();
        const auto interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        // With an interval of 400 ms, presses at 1000 and 1200 with a screen change between them
        // drop the second, since 200 <= 400; at 1500 it would pass. The first press ever has
        // nothing to compare with and passes.
        dropping_ = screenChangedSincePress_ && lastPress_ && at - *lastPress_ <= interval;
        lastPress_ = at;
        screenChangedSincePress_ = false;
        return dropping_;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return dropping_;
    // The release shares the fate of its press and ends the dropping, so later moves get through.
    case QEvent::MouseButtonRelease:
        return std::exchange(dropping_, false);
    default:
        return QObject::eventFilter(watched, event);
    }
}

}
