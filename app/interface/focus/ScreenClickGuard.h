#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQmlIntegration>

#include <optional>

class QQuickWindow;

namespace tovrin::interface {

// Keeps a click meant for one screen off the next: when the screen changes between the two presses
// of a double click, the second press is dropped with the rest of its click, so that it cannot act
// on whatever the new screen draws where the old one drew the control clicked. As
// `ScreenClickGuard {}` in PopupRoot.qml, told of every screen shown.
class ScreenClickGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* screenItem MEMBER screen_ NOTIFY screenChanged)

public:
    explicit ScreenClickGuard(QObject* parent = nullptr);

signals:
    void screenChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followScreen();
    void followWindow(QQuickWindow* window);

    QPointer<QQuickItem> screen_;
    QPointer<QQuickWindow> window_;
    // When the last press came, by the window system's clock.
    std::optional<quint64> lastPress_;
    bool screenChangedSincePress_ = false;
    bool dropping_ = false;
};

}
