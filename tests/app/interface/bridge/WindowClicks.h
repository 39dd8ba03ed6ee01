#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

namespace tovrin::interface::testing {

// What the window system sends to `window` of its left button at `where`, `at` milliseconds by
// its clock: Qt reads two presses closer than the double-click interval as a double click.
class WindowClicks {
public:
    explicit WindowClicks(QWindow& window) : window_(window) {}

    void send(QEvent::Type type, QPointF where, ulong at) const
    {
        const auto buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, where, window_.mapToGlobal(where), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(start + at);
        QCoreApplication::sendEvent(&window_, &event);
    }
    void click(QPointF where, ulong at) const
    {
        send(QEvent::MouseButtonPress, where, at);
        send(QEvent::MouseButtonRelease, where, at + 10);
    }
    // The second click of a double click.
    void doubleClick(QPointF where, ulong at) const
    {
        send(QEvent::MouseButtonPress, where, at);
        send(QEvent::MouseButtonDblClick, where, at);
        send(QEvent::MouseButtonRelease, where, at + 10);
    }

    static constexpr ulong start = 100000;

private:
    QWindow& window_;
};

}
