import Tovrin 1.0
import QtQuick
import QtQuick.Controls

// A button of the panel. Space, Return and Enter press it as a click does, and while the keyboard
// moves or uses the focus a ring is drawn round it in the shape the caller gives.
AbstractButton {
    id: button

    property real focusRadius: 4
    property real focusInset: 0  // negative: the ring stands outside the button
    property color focusColor: Colors.accent
    // False where the caller draws the ring itself, out of an effect that would bend it.
    property bool drawsFocusRing: true
    // False while the button's work runs or it has nothing to do: Tab passes it by and the keys
    // do not press it, as if it were disabled, but a focus already on it stays there. Assistive
    // technology hears it as disabled.
    property bool actionable: true
    // Said to assistive technology while the button's work runs.
    property bool busy: false

    enabled: actionable || activeFocus
    Keys.onReturnPressed: if (actionable) button.clicked()
    Keys.onEnterPressed: if (actionable) button.clicked()
    Keys.onSpacePressed: event => event.accepted = !actionable
    // Said whether or not a screen reader was running when the panel was made: the style names a
    // button only when one was.
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    FocusRing {
        objectName: "focusRing"
        visible: button.drawsFocusRing && button.KeyboardFocus.ringShown
        radius: button.focusRadius
        inset: button.focusInset
        ringColor: button.focusColor
    }
}
