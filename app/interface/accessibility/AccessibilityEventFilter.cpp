#include "app/interface/accessibility/AccessibilityEventFilter.h"

#include "app/interface/accessibility/AccessibleItem.h"
#include "app/interface/accessibility/AtSpiTextQueries.h"

#include <QCoreApplication>
#include <QObject>

#include <memory>

namespace tovrin::interface {

namespace {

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
        return std::make_unique<QAccessibleValueChangeEvent>(&field, field.text(QAccessible::Value));
    default:
        return nullptr;
    }
}

void pass(QAccessibleEvent* event);

// A notification (an error's text, which a screen reader speaks as it shows) that showed while the
// change that shows it still runs: its text may be bound to the same change and not yet set, or
// the change may be the end of its screen. It is shown to assistive technology once the change is
// through, if it still shows then, and with the text it reads then; until then its renaming is
// not news, and its hiding ends it.
class HeldShow final : public QObject {
    Q_OBJECT

public:
    static HeldShow* of(QObject& alert) { return alert.findChild<HeldShow*>(QString(), Qt::FindDirectChildrenOnly); }

    explicit HeldShow(QObject& alert) : QObject(&alert)
    {
        QMetaObject::invokeMethod(this, [this] { showIfShown(); }, Qt::QueuedConnection);
    }

private:
    void showIfShown()
    {
        auto* alert = parent();
        deleteLater();
        setParent(nullptr);
        auto* shown = QAccessible::queryAccessibleInterface(alert);
        if (!shown || shown->state().invisible || shown->role() != QAccessible::Notification ||
            shown->text(QAccessible::Name).isEmpty())
            return;
        QAccessibleEvent event(shown, QAccessible::ObjectShow);
        pass(&event);
    }
};

// Whether `event` is one of a notification's that waits until its change is through.
bool heldBack(QAccessibleEvent& event, QAccessibleInterface& about)
{
    auto* alert = event.object();
    if (!alert)
        return false;
    if (auto* held = HeldShow::of(*alert)) {
        if (event.type() == QAccessible::ObjectHide)
            delete held;
        return event.type() == QAccessible::ObjectHide || event.type() == QAccessible::NameChanged;
    }
    if (event.type() != QAccessible::ObjectShow || about.role() != QAccessible::Notification)
        return false;
    new HeldShow(*alert);
    return true;
}

// The bridge's objects are on the bus once it is given an event: the layer stands before them
// then, between two calls of the bus.
void standBeforeTheBridge()
{
    enum class Place { away, coming, standing };
    static auto place = Place::away;
    if (place != Place::away)
        return;
    place = Place::coming;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            place = answerTextQueriesBeforeTheBridge() ? Place::standing : Place::away;
        },
        Qt::QueuedConnection);
}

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
    standBeforeTheBridge();
}

void filter(QAccessibleEvent* event)
{
    auto* about = event->accessibleInterface();
    if (about && heldBack(*event, *about))
        return;
    if (about && about->state().passwordEdit)
        if (auto edit = maskedEdit(*event, *about)) {
            pass(edit.get());
            return;
        }
    pass(event);
}

}

void installAccessibilityEventFilter()
{
    static const bool installed = (QAccessible::installUpdateHandler(filter), true);
    (void)installed;
}

void sendAccessibilityEventsTo(QAccessible::UpdateHandler to) { listener = to; }

}

#include "AccessibilityEventFilter.moc"
