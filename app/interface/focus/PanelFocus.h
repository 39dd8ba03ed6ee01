#pragma once

#include "app/interface/focus/PanelFocusRules.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQmlIntegration>

#include <cstdint>

class QQuickWindow;

namespace tovrin::interface {

class KeyboardFocusAttached;

// PanelFocusRules for QML, as `PanelFocus {}` in PopupRoot.qml: it follows the screen shown, the
// control the screen names, the panel's window and its sheets, and focuses what the rules say. A
// sheet's default control names itself PanelFocusRules::sheetDefault.
class PanelFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* screenItem MEMBER screen_ NOTIFY screenChanged)
    // The screen's choice: a name its controls give themselves as `KeyboardFocus.name`.
    Q_PROPERTY(QString target MEMBER target_ NOTIFY targetChanged)
    Q_PROPERTY(bool sheetShown MEMBER sheetShown_ NOTIFY sheetShownChanged)

public:
    explicit PanelFocus(QObject* parent = nullptr);

signals:
    void screenChanged();
    void targetChanged();
    void sheetShownChanged();

private:
    void followScreen();
    void followWindow(QQuickWindow* window);
    // Asks the rules once the events under way are delivered: a change of screen or of its choice
    // comes before the controls it shows or hides.
    void schedule();
    void follow();

    QPointer<QQuickItem> screen_;
    QString target_;
    bool sheetShown_ = false;
    QPointer<KeyboardFocusAttached> keys_;
    QPointer<QQuickWindow> window_;
    std::uint64_t screens_ = 0;
    bool scheduled_ = false;
    PanelFocusRules rules_;
};

}
