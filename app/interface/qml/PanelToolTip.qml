import QtQuick
import QtQuick.Controls

// A hover tip on the panel's dark plate. Its text is shown as written: a host or an address from
// the network must never be read as markup.
ToolTip {
    id: tip

    padding: 6
    leftPadding: 8
    rightPadding: 8

    contentItem: Text {
        textFormat: Text.PlainText
        text: tip.text
        font.pixelSize: 11
        color: Qt.rgba(1, 1, 1, 0.85)
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 6
        color: Qt.rgba(28 / 255, 28 / 255, 32 / 255, 0.96)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }
}
