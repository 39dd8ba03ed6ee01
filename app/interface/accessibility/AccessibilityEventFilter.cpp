#include "app/interface/accessibility/AccessibilityEventFilter.h"

#include "app/interface/accessibility/AccessibleItem.h"
#include "app/interface/accessibility/AtSpiTextQueries.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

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

// A focus that moves while a change runs may rest on its way (a scope that holds it until the
// screen's control takes it): a reader is told where it rests once the change is through, or it
// would speak every stop.
class HeldFocus final : public QObject {
    Q_OBJECT

public:
    static void hold(QObject& focused)
    {
        if (!held_)
            held_ = new HeldFocus;
        held_->focused_ = &focused;
    }

    ~HeldFocus() override
    {
        if (held_ == this)
            held_ = nullptr;
    }

private:
    HeldFocus() : QObject(qApp) { QMetaObject::invokeMethod(this, [this] { tell(); }, Qt::QueuedConnection); }

    void tell()
    {
        held_ = nullptr;
        deleteLater();
        auto* node = focused_ ? QAccessible::queryAccessibleInterface(focused_.data()) : nullptr;
        if (!node || !node->state().focused)
            return;
        QAccessibleEvent event(focused_.data(), QAccessible::Focus);
        pass(&event);
    }

    static inline HeldFocus* held_ = nullptr;
    QPointer<QObject> focused_;
};

// A caret that moves in a field that has not the focus (its text set while the focus is on its
// way to it) is no news: a reader would take it for the focus, and then hear the focus as none.
bool movesAnUnfocusedCaret(QAccessibleEvent& event, QAccessibleInterface& about)
{
    return event.type() == QAccessible::TextCaretMoved && about.role() == QAccessible::EditableText &&
           !about.state().focused;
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
    if (event->type() == QAccessible::Focus && qobject_cast<QQuickItem*>(event->object())) {
        HeldFocus::hold(*event->object());
        return;
    }
    if (about && movesAnUnfocusedCaret(*event, *about))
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
