import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The browser settings of one device. The switch shows the stored preference only: turning it on
// asks first, and it moves once the device list says the preference changed.
ColumnLayout {
    id: page

    required property QtObject settings  // a BrowserSettingsViewModel

    spacing: 0

    PanelText {
        Accessible.role: Accessible.Heading
        text: qsTr("Browser Settings")
        color: Qt.rgba(1, 1, 1, 0.85)
        font.pixelSize: 10
        font.weight: Font.DemiBold
        Layout.bottomMargin: 6
    }

    SectionBox {
        Layout.fillWidth: true

        RowLayout {
            width: parent ? parent.width : 0
            spacing: 12

            PanelText {
                text: qsTr("Always Use HTTPS Locally")
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 11
                font.weight: Font.Medium
                Layout.margins: 10
            }

            Item {
                Layout.fillWidth: true
            }

            // A switch that never flips by itself, not even for a moment before the confirmation:
            // a press asks for the other value, and the switch moves once the state has saved it.
            // It is no Qt Quick Controls button, whose own state would override what assistive
            // technology reads of it: a check box, checked as drawn.
            Item {
                id: httpsSwitch
                objectName: "httpsSwitch"
                KeyboardFocus.name: "httpsSwitch"
                readonly property bool checked: page.settings.usesHTTPS
                // The track, as a switch names it.
                readonly property Item indicator: track
                signal clicked()
                Layout.rightMargin: 10
                implicitWidth: 30
                implicitHeight: 18
                activeFocusOnTab: true
                Accessible.role: Accessible.CheckBox
                Accessible.name: qsTr("Always Use HTTPS Locally")
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: clicked()
                Accessible.onToggleAction: clicked()
                Keys.onSpacePressed: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: page.settings.setHTTPSPreference(!checked)

                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    onPressed: httpsSwitch.forceActiveFocus(Qt.MouseFocusReason)
                    onClicked: httpsSwitch.clicked()
                }
                // A small switch on the panel's plate: the accent colour when on.
                Rectangle {
                    id: track
                    anchors.fill: parent
                    radius: height / 2
                    color: httpsSwitch.checked ? Colors.accent : Qt.rgba(1, 1, 1, 0.16)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.1)

                    Rectangle {
                        x: httpsSwitch.checked ? parent.width - width - 2 : 2
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        radius: 7
                        color: pointer.pressed ? Qt.rgba(0.85, 0.85, 0.85, 1) : "white"
                    }
                }
                FocusRing {
                    objectName: "focusRing"
                    visible: httpsSwitch.KeyboardFocus.ringShown
                    inset: -3
                    radius: height / 2
                }
            }
        }
    }

    PanelText {
        text: qsTr("Some apps need HTTPS in the browser to work correctly. HTTPS is for browser compatibility, not private access. For private access, use Tailscale.")
        color: Colors.gray
        font.pixelSize: 10
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Layout.topMargin: 8
    }

    // A sheet inside the panel, so the panel keeps the focus while it is shown.
    PanelDialog {
        id: confirmation
        objectName: "httpsConfirmation"
        title: qsTr("Always Use HTTPS Locally?")
        message: qsTr("Your browser may show a privacy warning. If it does, open the details and choose the option to continue to your Tovrin. Only do this for your Tovrin and its installed apps.")

        PillButton {
            objectName: "cancelHTTPS"
            Layout.fillWidth: false
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        PillButton {
            objectName: "confirmHTTPS"
            Layout.fillWidth: false
            text: qsTr("Use HTTPS Locally")
            prominent: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }

        onAccepted: page.settings.confirmHTTPS()
        onClosed: {
            if (page.settings.confirmingHTTPS)
                page.settings.dismissConfirmation()
        }
    }

    Connections {
        target: page.settings
        function onChanged() {
            if (page.settings.confirmingHTTPS)
                confirmation.open()
            else
                confirmation.close()
        }
    }
}
