/*
 * Gives Qt an AccessibleItem for each Quick item that has an Accessible attached object, and
 * starts the notifier that reports its state changes. For other objects the factory returns null,
 * so Qt asks its next factory.
 */
#include "app/interface/accessibility/AccessibleItemFactory.h"

#include "app/interface/accessibility/AccessibilityEventFilter.h"
#include "app/interface/accessibility/AccessibleItem.h"
#include "app/interface/accessibility/AccessibleStateNotifier.h"

#include <QAccessible>
#include <QQuickItem>

namespace tovrin::interface {

namespace {

// Consulted before Qt Quick's own factory, which answers for the items it marks as accessible.
QAccessibleInterface* itemAccessible(const QString&, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    auto* attached = item ? AccessibleItem::attachedTo(*item) : nullptr;
    if (!attached)
        return nullptr;
    tellStateChangesOf(*item, *attached);
    return new AccessibleItem(*item);
}

}

void installAccessibleItemFactory()
{
    // The initialiser of a function's static runs once, so repeated calls install neither the
    // factory nor the event filter twice.
    static const bool installed = (QAccessible::installFactory(itemAccessible), installAccessibilityEventFilter(), true);
    (void)installed;
}

}
