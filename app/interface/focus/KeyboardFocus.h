#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration>

class QQuickItem;
class QQuickWindow;

namespace tovrin::interface {

class InputModality;

// What QML reaches as `KeyboardFocus.…` on an item: whether its focus ring shows, the name a
// screen gives the control that should take the focus, and the moves of the focus within it.
class KeyboardFocusAttached final : public QObject {
    Q_OBJECT
    // The item has the active focus, and the window's focus was last moved or used by the keyboard.
    Q_PROPERTY(bool ringShown READ ringShown NOTIFY ringShownChanged)
    // Some shown control of the window has the focus: not nothing, nor a hidden control or a
    // bare container.
    Q_PROPERTY(bool controlFocused READ controlFocused NOTIFY controlFocusedChanged)
    // The name by which place() finds this control.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The name of the control of the window that had the focus last, kept while none has it: a
    // control made anew under the same name takes the focus back.
    Q_PROPERTY(QString focusedName READ focusedName NOTIFY focusedNameChanged)

public:
    explicit KeyboardFocusAttached(QObject* item);

    bool ringShown() const;
    bool controlFocused() const;
    const QString& name() const { return name_; }
    void setName(const QString& name);
    const QString& focusedName() const { return focusedName_; }

    // Focuses the shown control below the item named `name`; without one, unless `orFirst` is
    // false, the first control below it in the Tab order. False when none took the focus.
    Q_INVOKABLE bool place(const QString& name, bool orFirst = true);
    // Focuses the control before or after the focused one in the Tab order, when it lies below
    // the item: the arrow keys' walk through a list. False at its ends.
    Q_INVOKABLE bool step(bool forward);
    // Focuses the first control past the item's own in the Tab order, as Tab (or Backtab) would
    // from its last (or first) control.
    Q_INVOKABLE bool leave(bool forward);

signals:
    void ringShownChanged();
    void controlFocusedChanged();
    void nameChanged();
    void focusedNameChanged();

private:
    void followWindow(QQuickWindow* window);
    void followFocusedItem();
    void focusMoved();

    QQuickItem* item_;
    QPointer<QQuickWindow> window_;
    QPointer<InputModality> modality_;
    // The window's focused item: it may hide and keep the focus.
    QMetaObject::Connection focusedVisibility_;
    QString name_;
    QString focusedName_;
    bool ringShown_ = false;
    bool controlFocused_ = false;
};

class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("KeyboardFocus is an attached property")
    QML_ATTACHED(KeyboardFocusAttached)

public:
    static KeyboardFocusAttached* qmlAttachedProperties(QObject* object) { return new KeyboardFocusAttached(object); }
};

}
