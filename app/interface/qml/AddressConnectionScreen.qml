import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Connect by typing an address: the field, its message, the connect button or the panel of a
// device that must be updated first, and the way back.
ColumnLayout {
    id: screen

    signal selected(string deviceId)
    signal back()

    spacing: 0

    AddressConnectionViewModel {
        id: address
        objectName: "addressConnection"
        onSelected: deviceId => screen.selected(deviceId)
        onLeft: screen.back()
    }
    // The field, but the busy Connect button while an attempt runs.
    readonly property string focusTarget: address.focusTarget

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 28
        Layout.leftMargin: 30
        Layout.rightMargin: 30
        spacing: 0

        Image {
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(96, 96)
            source: Images.logo
        }
        PanelText {
            Layout.topMargin: 16
            Accessible.role: Accessible.Heading
            text: qsTr("Connect by address")
            font.pixelSize: 17
            font.bold: true
            color: Qt.rgba(1, 1, 1, 0.85)
        }
        PanelText {
            Layout.topMargin: 4
            Layout.fillWidth: true
            text: qsTr("Enter your Tovrin\u2019s IP address or hostname. If you\u2019re away from home, use its Tailscale IP address or MagicDNS name. Tailscale must already be set up on this computer and your Tovrin.")
            font.pixelSize: 11
            color: Colors.gray
            wrapMode: Text.Wrap
        }
        TextField {
            id: field
            objectName: "addressField"
            KeyboardFocus.name: "address"
            Layout.topMargin: 18
            Layout.fillWidth: true
            implicitHeight: 38
            leftPadding: 12
            rightPadding: 12
            placeholderText: qsTr("e.g. tovrin.local, tovrin, or 100.64.0.1")
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.35)
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.85)
            enabled: !address.connecting
            readonly property bool busy: address.connecting
            // Its error is announced as it shows, below: the focus that comes back here after the
            // attempt does not say it again.
            Accessible.name: qsTr("Tovrin address")
            background: Rectangle {
                radius: 10
                color: Qt.rgba(0, 0, 0, 0.22)
                border.width: 1
                border.color: address.error !== "" ? Colors.red : Qt.rgba(1, 1, 1, 0.1)

                FocusRing {
                    objectName: "fieldFocusRing"
                    visible: field.activeFocus
                    // An error keeps its colour on the field's edge.
                    ringColor: address.error !== "" ? Colors.red : Colors.accent
                    radius: parent.radius
                }
            }
            onTextChanged: address.address = text
            // Only what the user types clears the message; a text set from code keeps it.
            onTextEdited: address.edited()
            onAccepted: address.connect()
        }
        PanelText {
            objectName: "addressError"
            visible: address.error !== ""
            Layout.topMargin: 7
            Layout.fillWidth: true
            Accessible.role: Accessible.Notification
            text: address.error
            font.pixelSize: 10
            color: Colors.red
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            objectName: "updateRequired"
            visible: address.updateRequiredHost !== ""
            Layout.topMargin: 14
            Layout.fillWidth: true
            spacing: 8
            PanelText {
                Accessible.role: Accessible.Heading
                text: qsTr("Update required")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            PanelText {
                Layout.fillWidth: true
                text: qsTr("This Tovrin needs to be updated before it can connect to the app.")
                font.pixelSize: 10
                color: Colors.gray
                wrapMode: Text.Wrap
            }
            PillButton {
                objectName: "openTovrin"
                KeyboardFocus.name: "openTovrin"
                text: qsTr("Open Tovrin")
                prominent: true
                tint: Colors.accent
                pressedTint: Colors.accentPressed
                onClicked: address.openUpdatePage()
            }
        }
        PillButton {
            id: connectButton
            objectName: "connectButton"
            KeyboardFocus.name: "connect"
            visible: address.updateRequiredHost === ""
            Layout.topMargin: 12
            text: qsTr("Connect")
            // While its attempt runs it keeps the focus, and neither Return nor a click acts.
            actionable: address.canConnect
            enabled: actionable || busy
            busy: address.connecting
            prominent: true
            tint: Colors.purple
            pressedTint: Colors.purplePressed
            onClicked: address.connect()
            contentItem: Item {
                opacity: connectButton.enabled ? 1 : 0.5
                implicitHeight: 16
                implicitWidth: label.implicitWidth
                SmallProgress {
                    visible: address.connecting
                    anchors.centerIn: parent
                }
                Text {
                    id: label
                    visible: !address.connecting
                    anchors.centerIn: parent
                    text: connectButton.text
                    font: connectButton.font
                    color: "white"
                }
            }
        }
        PanelButton {
            objectName: "allDevices"
            text: qsTr("All devices")
            focusInset: -3
            Layout.topMargin: 22
            onClicked: address.back()
            contentItem: RowLayout {
                spacing: 2
                Image {
                    Layout.preferredWidth: 9
                    Layout.preferredHeight: 9
                    sourceSize: Qt.size(18, 18)
                    source: Images.symbol("chevron.left")
                }
                Text {
                    text: qsTr("All devices")
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Colors.gray
                }
            }
        }
    }

    Item { implicitHeight: 28 }
}
