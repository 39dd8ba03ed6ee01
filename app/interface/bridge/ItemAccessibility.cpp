#include "app/interface/bridge/ItemAccessibility.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuick/private/qquicktextinput_p.h>

namespace tovrin::interface {

namespace {

// What a hidden field shows for each character typed.
constexpr QChar hiddenCharacter{0x25CF};

class ItemAccessible final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        auto state = QAccessibleQuickItem::state();
        // Qt Quick calls every text focusable; only what the keyboard reaches is.
        if (readsAsText())
            state.focusable = item()->activeFocusOnTab();
        // A button that keeps the focus while it cannot act stays enabled for the keyboard's sake.
        if (!item()->isEnabled() || item()->property("actionable") == QVariant(false))
            state.disabled = true;
        if (item()->property("busy").toBool())
            state.busy = true;
        if (hidesText())
            state.passwordEdit = true;
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        auto text = QAccessibleQuickItem::text(type);
        if (!hidesText())
            return text;
        // Qt Quick withholds the name of a field that hides its text, lest the name be the text:
        // such a field is named by its placeholder.
        if (type == QAccessible::Name && text.isEmpty())
            return input()->property("placeholderText").toString();
        return type == QAccessible::Value ? hidden(text) : text;
    }

    int characterCount() const override
    {
        return hidesText() ? int(text(QAccessible::Value).size()) : QAccessibleQuickItem::characterCount();
    }

    QString text(int start, int end) const override
    {
        return hidesText() ? text(QAccessible::Value).mid(start, end - start) : QAccessibleQuickItem::text(start, end);
    }

    // A hidden text has no words or lines to give away: every boundary is the whole of it.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override
    {
        if (!hidesText())
            return QAccessibleQuickItem::textBeforeOffset(offset, boundary, start, end);
        *start = *end = 0;
        return {};
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override
    {
        if (!hidesText())
            return QAccessibleQuickItem::textAfterOffset(offset, boundary, start, end);
        *start = *end = characterCount();
        return {};
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override
    {
        if (!hidesText())
            return QAccessibleQuickItem::textAtOffset(offset, boundary, start, end);
        *start = 0;
        *end = characterCount();
        return text(QAccessible::Value);
    }

private:
    bool readsAsText() const
    {
        const auto role = QAccessibleQuickItem::role();
        return role == QAccessible::StaticText || role == QAccessible::Heading || role == QAccessible::AlertMessage;
    }

    const QQuickTextInput* input() const { return qobject_cast<const QQuickTextInput*>(item()); }

    bool hidesText() const { return input() && input()->echoMode() != QQuickTextInput::Normal; }

    QString hidden(const QString& typed) const
    {
        return input()->echoMode() == QQuickTextInput::NoEcho ? QString() : QString(typed.size(), hiddenCharacter);
    }
};

// Consulted with the item's own class name, before Qt Quick's factory is with that of its base.
QAccessibleInterface* itemAccessible(const QString& className, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || className != QLatin1String(object->metaObject()->className()) ||
        !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new ItemAccessible(item);
}

}

void installItemAccessibility()
{
    QAccessible::installFactory(itemAccessible);
}

}
