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

    Text {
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

            Text {
                text: qsTr("Always Use HTTPS Locally")
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 11
                font.weight: Font.Medium
                Layout.margins: 10
            }

            Item {
                Layout.fillWidth: true
            }

            Switch {
                id: httpsSwitch
                objectName: "httpsSwitch"
                checked: page.settings.usesHTTPS
                Layout.rightMargin: 10
                Accessible.name: qsTr("Always Use HTTPS Locally")
                onToggled: {
                    const wanted = checked
                    // A click flips the switch by itself and breaks the binding; it follows the
                    // stored value again until the state has saved the new one.
                    checked = Qt.binding(() => page.settings.usesHTTPS)
                    page.settings.setHTTPSPreference(wanted)
                }
            }
        }
    }

    Text {
        text: qsTr("Some apps need HTTPS in the browser to work correctly. HTTPS is for browser compatibility, not private access. For private access, use Tailscale.")
        color: Colors.gray
        font.pixelSize: 10
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Layout.topMargin: 8
    }

    // A sheet inside the panel, so the panel keeps the focus while it is shown.
    Dialog {
        id: confirmation
        objectName: "httpsConfirmation"
        title: qsTr("Always Use HTTPS Locally?")
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(300, Overlay.overlay ? Overlay.overlay.width - 20 : 300)

        Label {
            width: parent ? parent.width : 0
            text: qsTr("Your browser may show a privacy warning. If it does, open the details and choose the option to continue to your Tovrin. Only do this for your Tovrin and its installed apps.")
            wrapMode: Text.WordWrap
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelHTTPS"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmHTTPS"
                text: qsTr("Use HTTPS Locally")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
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
