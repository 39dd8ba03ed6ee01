/*
 * Stands between Qt's accessibility events and whoever receives them, so that edits in password
 * fields go out masked. `filter` is the installed handler: it swaps such an edit for a masked copy
 * and gives the result to `pass`, which calls the listener if one is set and otherwise Qt itself.
 * The handler and the listener are process-wide.
 */
#include "app/interface/bridge/AccessibilityEvents.h"

#include "app/interface/bridge/AccessibleItem.h"

#include <memory>

namespace tovrin::interface {

namespace {

// While null, events go on to Qt's platform bridge.
QAccessible::UpdateHandler listener = nullptr;

// The same edit, with none of its characters.
std::unique_ptr<QAccessibleEvent> maskedEdit(QAccessibleEvent& event, QAccessibleInterface& field)
{
    switch (event.type()) {
    case QAccessible::TextInserted: {
        auto& inserted = static_cast<QAccessibleTextInsertEvent&>(event);
        return std::make_unique<QAccessibleTextInsertEvent>(&field, inserted.changePosition(), AccessibleItem::masked(inserted.textInserted()));
    }
    case QAccessible::TextRemoved: {
        auto& removed = static_cast<QAccessibleTextRemoveEvent&>(event);
        return std::make_unique<QAccessibleTextRemoveEvent>(&field, removed.changePosition(), AccessibleItem::masked(removed.textRemoved()));
    }
    case QAccessible::TextUpdated: {
        auto& updated = static_cast<QAccessibleTextUpdateEvent&>(event);
        return std::make_unique<QAccessibleTextUpdateEvent>(&field, updated.changePosition(), AccessibleItem::masked(updated.textRemoved()),
                                                            AccessibleItem::masked(updated.textInserted()));
    }
    case QAccessible::ValueChanged:
        // The value is read from the field's interface, not copied from the event, so what the
        // event carried goes no further.
        return std::make_unique<QAccessibleValueChangeEvent>(&field, field.text(QAccessible::Value));
    default:
        // Null means there is no text to hide, and `filter` then passes the original event on.
        return nullptr;
    }
}

// Declared ahead because `pass` reinstalls it and it calls `pass` in turn.
void filter(QAccessibleEvent* event);

void pass(QAccessibleEvent* event)
{
    if (listener) {
        listener(event);
        return;
    }
    // Qt gives an event to the platform's bridge only where no handler is installed: this one
    // steps aside for the event it lets through.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filter);
}

void filter(QAccessibleEvent* event)
{
    // May be null, in which case the event passes unchanged.
    auto* about = event->accessibleInterface();
    if (about && about->state().passwordEdit)
        if (auto edit = maskedEdit(*event, *about)) {
            // The copy dies when this block ends, so a listener must not keep the pointer.
            pass(edit.get());
            return;
        }
    pass(event);
}

}

void installAccessibilityEventFilter()
{
    // A function-local static is initialised once, so later calls do not install the handler
    // again.
    static const bool installed = (QAccessible::installUpdateHandler(filter), true);
    (void)installed;
}

void sendAccessibilityEventsTo(QAccessible::UpdateHandler to) { listener = to; }

}
