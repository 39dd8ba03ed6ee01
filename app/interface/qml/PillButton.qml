import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A capsule button: prominent ones in a tint (darker while pressed), plain ones dark grey.
// It takes the whole width offered unless the caller turns Layout.fillWidth off.
PanelButton {
    id: button

    property bool prominent: false
    property color tint: Colors.accent
    property color pressedTint: Colors.accentPressed

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    font.pixelSize: 13
    font.weight: Font.Medium
    // On a tinted capsule an accent ring would not show: it is drawn in white, inside the edge.
    focusInset: prominent ? 3 : 0
    focusColor: prominent ? "white" : Colors.accent
    focusRadius: height / 2 - focusInset

    // Dimmed while disabled, but not its ring, which would lose its contrast.
    contentItem: Text {
        opacity: (button.prominent ? 1 : 0.85) * (button.enabled && button.actionable ? 1 : 0.5)
        text: button.text
        font: button.font
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        opacity: button.enabled && button.actionable ? 1 : 0.5
        radius: height / 2
        color: button.prominent ? (button.pressed ? button.pressedTint : button.tint)
                                : (button.pressed ? Qt.rgba(42 / 255, 42 / 255, 42 / 255, 1)
                                                  : Qt.rgba(20 / 255, 20 / 255, 20 / 255, 1))
    }
}
