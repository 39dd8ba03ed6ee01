/*
 * Turns property changes of a Quick item into accessibility events. A small QObject, parented to
 * the item, connects to the item's notify signals, and each slot sends Qt one event for its
 * change. The events for disabled, busy and expanded name the state that moved and not its new
 * value, which the reader asks of the item's accessible interface.
 */
#include "app/interface/accessibility/AccessibleStateNotifier.h"

#include <QAccessible>
#include <QMetaProperty>
#include <QQuickItem>

namespace tovrin::interface {

namespace {

class StateNotifier final : public QObject {
    Q_OBJECT

public:
    StateNotifier(QQuickItem& item, QObject& attached) : QObject(&item), item_(item)
    {
        connect(&item, &QQuickItem::enabledChanged, this, &StateNotifier::disabledChanged);
        watch("actionable", "disabledChanged()");
        watch("busy", "busyChanged()");
        watch("value", "valueChanged()");
        watch("expanded", "expandedChanged()");
        connect(&attached, SIGNAL(roleChanged()), this, SLOT(roleChanged()));
    }

private slots:
    void disabledChanged()
    {
        QAccessible::State changed;
        changed.disabled = true;
        tell(changed);
    }
    void busyChanged()
    {
        QAccessible::State changed;
        changed.busy = true;
        tell(changed);
    }

    void expandedChanged()
    {
        QAccessible::State changed;
        changed.expanded = true;
        // The two flags are opposite sides of one property, so a flip in either direction changes
        // both.
        changed.collapsed = true;
        tell(changed);
    }

    void valueChanged()
    {
        QAccessibleValueChangeEvent event(&item_, item_.property("value"));
        QAccessible::updateAccessibility(&event);
    }

    // A text that turns into a notification where it stands is news as one that appears is.
    void roleChanged()
    {
        auto* shown = QAccessible::queryAccessibleInterface(&item_);
        // Only a notification that can be seen is announced; a role that turns into another, or a
        // hidden item, sends nothing.
        if (!shown || shown->role() != QAccessible::Notification || shown->state().invisible)
            return;
        QAccessibleEvent event(&item_, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }

private:
    void watch(const char* property, const char* slot)
    {
        // Items differ in which of these properties they declare; one that is missing, or has no
        // notify signal, is passed over.
        const auto index = item_.metaObject()->indexOfProperty(property);
        if (index < 0)
            return;
        const auto notify = item_.metaObject()->property(index).notifySignal();
        // The slot is looked up by its text, so callers must pass the normalised signature, such
        // as "busyChanged()".
        if (notify.isValid())
            connect(&item_, notify, this, metaObject()->method(metaObject()->indexOfSlot(slot)));
    }

    void tell(QAccessible::State changed)
    {
        QAccessibleStateChangeEvent event(&item_, changed);
        QAccessible::updateAccessibility(&event);
    }

    QQuickItem& item_;
};

}

void tellStateChangesOf(QQuickItem& item, QObject& attached)
{
    // The factory may run more than once for an item, and a second notifier would send each event
    // twice. Only direct children are searched, since a nested item's notifier is not this item's.
    if (!item.findChild<StateNotifier*>(QString(), Qt::FindDirectChildrenOnly))
        new StateNotifier(item, attached);
}

}

#include "AccessibleStateNotifier.moc"
