import Tovrin 1.0
import QtQuick
import QtQuick.Controls

// A button of the panel. Space, Return and Enter press it as a click does, and focus that came by
// the keyboard draws a ring round it in the shape the caller gives.
AbstractButton {
    id: button

    property real focusRadius: 4
    property real focusInset: 0  // negative: the ring stands outside the button
    property color focusColor: Colors.accent
    // False where the caller draws the ring itself, out of an effect that would bend it.
    property bool drawsFocusRing: true

    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    // Said whether or not a screen reader was running when the panel was made: the style names a
    // button only when one was.
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    FocusRing {
        objectName: "focusRing"
        visible: button.drawsFocusRing && button.visualFocus
        radius: button.focusRadius
        inset: button.focusInset
        ringColor: button.focusColor
    }
}
