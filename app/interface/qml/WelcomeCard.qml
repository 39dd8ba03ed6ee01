import Tovrin 1.0
import QtQuick
import QtQuick.Layouts

// The large card of a single new device, with its connect or set-up button.
Rectangle {
    id: welcome

    property var card: null
    // The name its button takes the focus by.
    property string focusName

    signal clicked()

    radius: 20
    color: Qt.rgba(1, 1, 1, 0.06)
    implicitHeight: column.implicitHeight + 40

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 0

        DeviceIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: welcome.card ? welcome.card.iconWidth : 108
            Layout.preferredHeight: welcome.card ? welcome.card.iconHeight : 80
            kind: welcome.card ? welcome.card.kind : "generic"
        }
        PanelText {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            Accessible.role: Accessible.Heading
            text: welcome.card ? welcome.card.title : ""
            font.pixelSize: 17
            font.bold: true
            color: Qt.rgba(1, 1, 1, 0.85)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        StatusLine {
            Layout.alignment: Qt.AlignHCenter
            status: welcome.card ? welcome.card.status : ({ label: "", tone: "gray", showsProgress: false })
            secondaryLabel: welcome.card ? welcome.card.secondaryLabel : ""
        }
        PillButton {
            objectName: "welcomeButton"
            KeyboardFocus.name: welcome.focusName
            Layout.fillWidth: false
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            text: welcome.card ? welcome.card.buttonTitle : ""
            prominent: true
            tint: Colors.accent
            pressedTint: Colors.accentPressed
            onClicked: welcome.clicked()
        }
    }
}
