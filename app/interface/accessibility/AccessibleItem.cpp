#include "app/interface/accessibility/AccessibleItem.h"

#include "app/interface/accessibility/AccessibleChildren.h"
#include "app/interface/accessibility/TextBoundaries.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace tovrin::interface {

namespace {

// What a hidden field shows for each character typed.
constexpr QChar hiddenCharacter{0x25CF};

// TextInput's echo mode that shows nothing of what is typed.
constexpr int noEcho = 1;

// The directional isolates that keep a name's parts in their own direction on screen: a screen
// reader would read them out, or stumble over them.
QString withoutIsolates(QString text)
{
    text.removeIf([](QChar character) { return character.unicode() >= 0x2066 && character.unicode() <= 0x2069; });
    return text;
}

// Qt Quick's `Accessible` attached type, known by what its meta-object declares: the properties
// that a reader is given and the actions that it may ask for.
bool declaresAccessibility(const QMetaObject& type)
{
    return type.indexOfProperty("ignored") >= 0 && type.indexOfProperty("role") >= 0 &&
           type.indexOfSignal("pressAction()") >= 0 && type.indexOfSignal("toggleAction()") >= 0;
}

// A text that can be typed in (TextInput, TextEdit) and one that is only shown (Text), known by the
// properties their meta-objects declare.
bool typesText(const QMetaObject& type) { return type.indexOfProperty("cursorPosition") >= 0; }
bool showsText(const QMetaObject& type) { return type.indexOfProperty("textFormat") >= 0 && !typesText(type); }

// The roles whose press is the item's own action.
bool pressable(QAccessible::Role role)
{
    return role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
           role == QAccessible::Link || role == QAccessible::MenuItem || role == QAccessible::PageTab;
}

}

QObject* AccessibleItem::attachedTo(const QQuickItem& item)
{
    // The attached object's type is Qt Quick's own: it is known by an object of it, a child of
    // its item, and then asked of QML as Qt Quick asks for it. While it is being made it is not
    // yet known to QML, but already tells assistive technology of its item: then it is the
    // item's newest child of that type.
    static const QMetaObject* type = nullptr;
    QObject* newest = nullptr;
    for (auto* child : item.children())
        if (type ? child->metaObject() == type : declaresAccessibility(*child->metaObject()))
            type = (newest = child)->metaObject();
    if (!type)
        return nullptr;
    static const auto attachedFunction = qmlAttachedPropertiesFunction(nullptr, type);
    auto* attached = qmlAttachedPropertiesObject(const_cast<QQuickItem*>(&item), attachedFunction, false);
    if (!attached)
        attached = newest;
    return attached && !attached->property("ignored").toBool() ? attached : nullptr;
}

AccessibleItem::AccessibleItem(QQuickItem& item) : QAccessibleObject(&item) {}

AccessibleItem::~AccessibleItem() = default;

QQuickItem* AccessibleItem::item() const { return static_cast<QQuickItem*>(object()); }

QVariant AccessibleItem::attached(const char* name) const
{
    auto* attached = item() ? attachedTo(*item()) : nullptr;
    return attached ? attached->property(name) : QVariant();
}

QWindow* AccessibleItem::window() const { return item() ? item()->window() : nullptr; }

QString AccessibleItem::masked(const QString& typed) { return QString(typed.size(), hiddenCharacter); }

QAccessibleInterface* AccessibleItem::parent() const
{
    if (!item())
        return nullptr;
    for (auto* above = item()->parentItem(); above; above = above->parentItem())
        if (attachedTo(*above))
            return QAccessible::queryAccessibleInterface(above);
    return item()->window() ? QAccessible::queryAccessibleInterface(item()->window()) : nullptr;
}

AccessibleChildren* AccessibleItem::children() const
{
    if (!item())
        return nullptr;
    if (!children_)
        children_ = std::make_unique<AccessibleChildren>(*item());
    return children_.get();
}

QAccessibleInterface* AccessibleItem::child(int index) const
{
    auto* below = children() ? children()->at(index) : nullptr;
    return below ? QAccessible::queryAccessibleInterface(below) : nullptr;
}

int AccessibleItem::childCount() const { return children() ? children()->count() : 0; }

int AccessibleItem::indexOfChild(const QAccessibleInterface* child) const
{
    return children() && child ? children()->indexOf(child->object()) : -1;
}

QAccessibleInterface* AccessibleItem::childAt(int x, int y) const
{
    if (!children())
        return nullptr;
    const auto children = this->children()->items();
    // The last drawn is on top.
    for (auto index = children.size(); index-- > 0;)
        if (auto* below = QAccessible::queryAccessibleInterface(children[index]);
            below && !below->state().invisible && below->rect().contains(x, y))
            return below;
    return nullptr;
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> AccessibleItem::relations(QAccessible::Relation match) const
{
    // A field names the text that labels it in its `labelledBy` property.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> related;
    if (!item() || !(match & QAccessible::Label))
        return related;
    if (auto* label = item()->property("labelledBy").value<QQuickItem*>())
        if (auto* labelling = QAccessible::queryAccessibleInterface(label))
            related.append({labelling, QAccessible::Label});
    return related;
}

QRect AccessibleItem::onScreen(const QRectF& inItem) const
{
    if (!item() || !item()->window())
        return {};
    const auto inScene = item()->mapRectToScene(inItem);
    return QRectF(item()->window()->mapToGlobal(inScene.topLeft().toPoint()), inScene.size()).toAlignedRect();
}

// The item's own box: a field's reaches past its text, and an empty one's is not a caret's width.
QRect AccessibleItem::rect() const { return item() ? onScreen(QRectF(0, 0, item()->width(), item()->height())) : QRect(); }

QAccessible::Role AccessibleItem::role() const
{
    if (const auto declared = QAccessible::Role(attached("role").toInt()); declared != QAccessible::NoRole || !item())
        return declared;
    // Qt Quick gives its text items a role of their own where none is declared.
    if (typesText(*item()->metaObject()))
        return QAccessible::EditableText;
    if (showsText(*item()->metaObject()))
        return QAccessible::StaticText;
    return QAccessible::Client;
}

QAccessible::State AccessibleItem::state() const
{
    QAccessible::State state;
    if (!item()) {
        state.invalid = true;
        return state;
    }
    state.checkable = attached("checkable").toBool();
    state.checked = attached("checked").toBool();
    state.checkStateMixed = attached("checkStateMixed").toBool();
    state.selectable = attached("selectable").toBool();
    state.selected = attached("selected").toBool();
    state.pressed = attached("pressed").toBool();
    state.defaultButton = attached("defaultButton").toBool();
    state.multiLine = attached("multiLine").toBool();
    state.searchEdit = attached("searchEdit").toBool();
    state.editable = attached("editable").toBool();
    state.readOnly = attached("readOnly").toBool();
    const auto* window = item()->window();
    state.invisible = !window || !window->isVisible() || !item()->isVisible() || qFuzzyIsNull(item()->opacity());
    // What the keyboard reaches, not every text that could take the focus.
    state.focusable = item()->activeFocusOnTab();
    state.focused = focusedHere();
    // A button that keeps the focus while it cannot act stays enabled for the keyboard's sake.
    state.disabled = !item()->isEnabled() || item()->property("actionable") == QVariant(false);
    state.busy = item()->property("busy").toBool();
    // A disclosure says whether what it shows is open.
    if (const QVariant expanded = item()->property("expanded"); expanded.isValid()) {
        state.expandable = true;
        state.expanded = expanded.toBool();
        state.collapsed = !state.expanded;
    }
    if (isField()) {
        state.editable = state.editable || !item()->property("readOnly").toBool();
        state.selectableText = true;
        state.passwordEdit = hidesText();
    }
    return state;
}

QString AccessibleItem::text(QAccessible::Text type) const
{
    switch (type) {
    case QAccessible::Name: {
        // Qt Quick withholds the name of a field that hides its text, lest the name be the text:
        // such a field is named by its placeholder.
        if (hidesText())
            return item()->property("placeholderText").toString();
        return withoutIsolates(attached("name").toString());
    }
    case QAccessible::Description:
        return withoutIsolates(attached("description").toString());
    case QAccessible::Value:
        return isField() ? shownText() : QString();
    default:
        return {};
    }
}

void AccessibleItem::setText(QAccessible::Text, const QString&) {}

void* AccessibleItem::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::TextInterface && isField())
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::ValueInterface && hasValue())
        return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
}

QVariant AccessibleItem::currentValue() const
{
    return item() ? item()->property("value") : QVariant();
}

void AccessibleItem::setCurrentValue(const QVariant&) {}

QVariant AccessibleItem::maximumValue() const
{
    return bound("maximumValue", "to");
}

QVariant AccessibleItem::minimumValue() const
{
    return bound("minimumValue", "from");
}

QVariant AccessibleItem::minimumStepSize() const
{
    return item() ? item()->property("stepSize") : QVariant();
}

bool AccessibleItem::hasValue() const
{
    const auto shown = role();
    return item() && item()->property("value").isValid() &&
           (shown == QAccessible::ProgressBar || shown == QAccessible::Slider || shown == QAccessible::Dial ||
            shown == QAccessible::SpinBox);
}

QVariant AccessibleItem::bound(const char* name, const char* controlsName) const
{
    if (!item())
        return {};
    const QVariant value = item()->property(name);
    return value.isValid() ? value : item()->property(controlsName);
}

QStringList AccessibleItem::actionNames() const
{
    QStringList names;
    if (!item() || state().disabled)
        return names;
    if (pressable(role()))
        names.append(pressAction());
    if (state().checkable)
        names.append(toggleAction());
    if (item()->activeFocusOnTab())
        names.append(setFocusAction());
    return names;
}

void AccessibleItem::doAction(const QString& name)
{
    if (!actionNames().contains(name))
        return;
    if (name == setFocusAction()) {
        item()->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    // An item acts through the handler its `Accessible` declares (onPressAction, onToggleAction).
    if (auto* attached = attachedTo(*item()))
        QMetaObject::invokeMethod(attached, name == pressAction() ? "pressAction" : "toggleAction");
}

QStringList AccessibleItem::keyBindingsForAction(const QString&) const { return {}; }

bool AccessibleItem::focusedHere() const
{
    // The scopes around the focused control hold the active focus too; only the control claims it.
    const auto* window = item()->window();
    auto* focused = window ? window->activeFocusItem() : nullptr;
    while (focused && focused != item() && !attachedTo(*focused))
        focused = focused->parentItem();
    return focused == item();
}

bool AccessibleItem::isField() const
{
    return item() && role() == QAccessible::EditableText && item()->metaObject()->indexOfProperty("cursorPosition") >= 0;
}

bool AccessibleItem::hidesText() const { return isField() && item()->property("echoMode").toInt() != 0; }

QString AccessibleItem::shownText() const
{
    const auto typed = item()->property("text").toString();
    if (!hidesText())
        return typed;
    return item()->property("echoMode").toInt() == noEcho ? QString() : masked(typed);
}

int AccessibleItem::clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }

void AccessibleItem::selection(int index, int* start, int* end) const
{
    *start = *end = 0;
    if (index != 0 || selectionCount() == 0)
        return;
    *start = clamped(item()->property("selectionStart").toInt());
    *end = clamped(item()->property("selectionEnd").toInt());
}

int AccessibleItem::selectionCount() const
{
    return isField() && item()->property("selectionStart") != item()->property("selectionEnd") ? 1 : 0;
}

void AccessibleItem::addSelection(int start, int end) { setSelection(0, start, end); }

void AccessibleItem::removeSelection(int index)
{
    if (index == 0 && isField())
        QMetaObject::invokeMethod(item(), "deselect");
}

void AccessibleItem::setSelection(int index, int start, int end)
{
    if (index == 0 && isField())
        QMetaObject::invokeMethod(item(), "select", Q_ARG(int, clamped(start)), Q_ARG(int, clamped(end)));
}

int AccessibleItem::cursorPosition() const { return isField() ? clamped(item()->property("cursorPosition").toInt()) : 0; }

void AccessibleItem::setCursorPosition(int position)
{
    if (isField())
        item()->setProperty("cursorPosition", clamped(position));
}

QString AccessibleItem::text(int start, int end) const
{
    if (!isField())
        return {};
    const auto shown = shownText();
    start = clamped(start);
    end = clamped(end);
    return start < end ? shown.mid(start, end - start) : QString();
}

QString AccessibleItem::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const
{
    return readRun(textRunBefore, offset, boundary, start, end);
}

QString AccessibleItem::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const
{
    return readRun(textRunAfter, offset, boundary, start, end);
}

QString AccessibleItem::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const
{
    return readRun(textRunAt, offset, boundary, start, end);
}

QString AccessibleItem::readRun(TextRun (*find)(const QString&, int, QAccessible::TextBoundaryType), int offset,
                                QAccessible::TextBoundaryType boundary, int* start, int* end) const
{
    const auto shown = isField() ? shownText() : QString();
    // A hidden text has no words or lines to give away: it is one run.
    if (hidesText() && boundary != QAccessible::CharBoundary)
        boundary = QAccessible::NoBoundary;
    const auto run = find(shown, offset, boundary);
    *start = run.start;
    *end = run.end;
    return run.start < run.end ? shown.mid(run.start, run.end - run.start) : QString();
}

int AccessibleItem::characterCount() const { return isField() ? int(shownText().size()) : 0; }

QRect AccessibleItem::characterRect(int offset) const
{
    if (!isField() || offset < 0 || offset > characterCount())
        return {};
    QRectF inItem;
    QMetaObject::invokeMethod(item(), "positionToRectangle", Q_RETURN_ARG(QRectF, inItem), Q_ARG(int, offset));
    return onScreen(inItem);
}

int AccessibleItem::offsetAtPoint(const QPoint& point) const
{
    if (!isField() || !item()->window())
        return -1;
    const auto inItem = item()->mapFromGlobal(point);
    if (!item()->contains(inItem))
        return -1;
    QVariant position;
    QMetaObject::invokeMethod(item(), "inputMethodQuery", Q_RETURN_ARG(QVariant, position),
                              Q_ARG(Qt::InputMethodQuery, Qt::ImCursorPosition), Q_ARG(QVariant, inItem));
    return position.isValid() ? clamped(position.toInt()) : -1;
}

void AccessibleItem::scrollToSubstring(int, int) {}

QString AccessibleItem::attributes(int offset, int* start, int* end) const
{
    // One run without attributes over the whole text.
    if (offset < 0 || offset > characterCount()) {
        *start = *end = -1;
        return {};
    }
    *start = 0;
    *end = characterCount();
    return {};
}

}
