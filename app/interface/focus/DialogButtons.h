#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQmlIntegration>

namespace tovrin::interface {

// Wires the buttons of a panel's dialog by the roles their caller declared with
// `DialogButtonBox.buttonRole`, as dialogButtonActions() says: each click accepts or rejects the
// dialog, and the default button names itself as the sheet's default for the panel's focus.
// As `DialogButtons { dialog: …; row: … }` in PanelDialog.qml.
class DialogButtons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* dialog MEMBER dialog_)
    Q_PROPERTY(QQuickItem* row MEMBER row_)

public:
    explicit DialogButtons(QObject* parent = nullptr);

    // Once the row holds every button of the dialog.
    Q_INVOKABLE void wire();

private:
    QObject* dialog_ = nullptr;
    QQuickItem* row_ = nullptr;
};

}
