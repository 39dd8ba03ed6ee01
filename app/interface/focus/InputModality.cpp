#include "app/interface/focus/InputModality.h"

#include <QEvent>
#include <QWindow>

namespace tovrin::interface {

InputModality& InputModality::of(QWindow& window)
{
    if (auto* known = window.findChild<InputModality*>(QString(), Qt::FindDirectChildrenOnly))
        return *known;
    return *new InputModality(window);
}

InputModality::InputModality(QWindow& window) : QObject(&window)
{
    window.installEventFilter(this);
}

bool InputModality::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        take(true);
        break;
    case QEvent::MouseButtonPress:
    // The first press after the pointer comes into the window may reach only the item under it,
    // not the window; its release comes before the click acts.
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        take(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void InputModality::take(bool keyboard)
{
    if (keyboard_ == keyboard)
        return;
    keyboard_ = keyboard;
    Q_EMIT changed();
}

}
