import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One device of the list: icon, name, status and host.
PanelButton {
    id: button

    property var card: ({})

    hoverEnabled: true
    padding: 16
    focusRadius: 16
    text: card.title || ""
    Accessible.description: card.accessibleValue || ""
    PanelToolTip {
        objectName: "hostTip"
        delay: 800
        visible: button.hovered && button.card.host !== undefined
        text: button.card.host || ""
    }

    background: CardBackground { hovered: button.hovered }
    contentItem: RowLayout {
        spacing: 16
        Item {
            Layout.preferredWidth: 45
            Layout.preferredHeight: button.card.iconHeight || 31
            DeviceIcon {
                anchors.centerIn: parent
                width: button.card.iconWidth || 33
                height: button.card.iconHeight || 31
                kind: button.card.kind || "generic"
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: button.card.title || ""
                font.pixelSize: 13
                font.bold: true
                color: Qt.rgba(1, 1, 1, 0.85)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            StatusLine {
                Layout.fillWidth: true
                // The card's description says it.
                readable: false
                status: button.card.status || ({ label: "", tone: "gray", showsProgress: false })
                secondaryLabel: button.card.host || ""
            }
        }
        Image {
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            sourceSize: Qt.size(24, 24)
            source: Images.symbol("chevron.right")
        }
    }
}
