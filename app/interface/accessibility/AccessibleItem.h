#pragma once

#include "app/interface/accessibility/TextBoundaries.h"

#include <QAccessibleObject>

#include <memory>

class QQuickItem;

namespace tovrin::interface {

class AccessibleChildren;

// What assistive technology reads of one item that Qt Quick marks as accessible (it has an
// `Accessible` attached object that is not ignored): its role, names and state as the attached
// object gives them, refined as a desktop toolkit's own controls read, its accessible children in
// the items' tree, the text of a field and the value of a bar or a slider. Built on Qt's public
// accessibility API alone.
class AccessibleItem final : public QAccessibleObject,
                             public QAccessibleActionInterface,
                             public QAccessibleTextInterface,
                             public QAccessibleValueInterface {
public:
    // The item's `Accessible` attached object, also while it is being made; nothing for an item
    // that assistive technology does not see (none, or ignored).
    static QObject* attachedTo(const QQuickItem& item);
    // `typed` as a field that hides its text shows it.
    static QString masked(const QString& typed);

    explicit AccessibleItem(QQuickItem& item);
    ~AccessibleItem() override;

    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

    // QAccessibleTextInterface, of a field
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    void addSelection(int start, int end) override;
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int* start, int* end) const override;

    // QAccessibleValueInterface, of a bar or a slider: its `value` between `from` and `to` (or
    // `minimumValue` and `maximumValue`); read only.
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    QQuickItem* item() const;
    // Made as a reader first asks for them.
    AccessibleChildren* children() const;
    // Whether the item is the focused control, rather than a scope around it.
    bool focusedHere() const;
    bool hasValue() const;
    QVariant bound(const char* name, const char* controlsName) const;
    QVariant attached(const char* name) const;
    bool isField() const;
    bool hidesText() const;
    // The field's text as assistive technology may read it: a hidden one's as bullets.
    QString shownText() const;
    int clamped(int offset) const;
    QString readRun(TextRun (*find)(const QString&, int, QAccessible::TextBoundaryType), int offset,
                    QAccessible::TextBoundaryType boundary, int* start, int* end) const;
    QRect onScreen(const QRectF& inItem) const;

    mutable std::unique_ptr<AccessibleChildren> children_;
};

}
