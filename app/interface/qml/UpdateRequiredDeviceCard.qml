import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A device that answered as too old: a click opens its web page to update it.
PanelButton {
    id: button

    property string host

    hoverEnabled: true
    padding: 16
    focusRadius: 16
    text: qsTr("Update to connect")
    Accessible.description: host

    background: CardBackground { hovered: button.hovered }
    contentItem: RowLayout {
        spacing: 16
        Item {
            Layout.preferredWidth: 45
            Layout.preferredHeight: 31
            DeviceIcon {
                anchors.centerIn: parent
                width: 33
                height: 31
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                text: qsTr("Update to connect")
                font.pixelSize: 13
                font.bold: true
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: button.host
                font.pixelSize: 11
                color: "white"
                elide: Text.ElideMiddle
            }
        }
        Image {
            Layout.preferredWidth: 11
            Layout.preferredHeight: 11
            sourceSize: Qt.size(22, 22)
            source: Images.symbol("arrow.up.right")
        }
    }
}
