#pragma once

#include <QObject>

class QWindow;

namespace tovrin::interface {

// Whether a window's focus was last moved or used by the keyboard: a key pressed in it says so, a
// press or release of the pointer in it says not. Until either, the keyboard's: a window shown by a command
// or a launcher shows where its focus is. One per window, made on first use.
class InputModality final : public QObject {
    Q_OBJECT

public:
    static InputModality& of(QWindow& window);

    bool keyboard() const { return keyboard_; }
    // A press of the pointer elsewhere opened the window, such as a click on its tray icon.
    void pointerUsed() { take(false); }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit InputModality(QWindow& window);
    void take(bool keyboard);

    bool keyboard_ = true;
};

}
