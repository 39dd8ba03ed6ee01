/*
 * Gives items with the attached accessibility object their own interface, through a factory that
 * is registered together with the event filter.
 */
#include "app/interface/bridge/ItemAccessibility.h"

#include "app/interface/bridge/AccessibilityEvents.h"
#include "app/interface/bridge/AccessibleItem.h"
#include "app/interface/bridge/AccessibleStateEvents.h"

#include <QAccessible>
#include <QQuickItem>

namespace tovrin::interface {

namespace {

// Consulted before Qt Quick's own factory, which answers for the items it marks as accessible.
QAccessibleInterface* itemAccessible(const QString&, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    auto* attached = item ? AccessibleItem::attachedTo(*item) : nullptr;
    // Null leaves the object to the other factories.
    if (!attached)
        return nullptr;
    tellStateChangesOf(*item, *attached);
    return new AccessibleItem(*item);
}

}

void installItemAccessibility()
{
    // The comma expression runs both installations, and the static keeps them to the first call.
    static const bool installed = (QAccessible::installFactory(itemAccessible), installAccessibilityEventFilter(), true);
    (void)installed;
}

}
