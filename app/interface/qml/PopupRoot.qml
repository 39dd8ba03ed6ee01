import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The panel's content: the screen the popup view model routes to, 420 wide and as high as that
// screen, and the alert about the saved-device file.
Item {
    id: root

    // The alert, and a screen's own confirmation, are sheets: while one is open the panel stays
    // when it loses focus.
    readonly property bool sheetShown: popup.alertShown || (screen.item !== null && screen.item.sheetShown === true)
    readonly property bool shown: Window.window !== null && Window.window.visible
    // The screen draws something that moves for ever above the panel, out of the panel's own items.
    readonly property bool breathesAbove: screen.item !== null && screen.item.breathesAbove === true

    implicitWidth: 420
    implicitHeight: Math.max(screen.implicitHeight, alert.visible ? alert.implicitHeight + 48 : 0)

    onShownChanged: {
        if (shown)
            popup.appeared()
        Qt.callLater(showAlert)
    }

    Component.onCompleted: if (shown) popup.appeared()

    // The control each screen names has the focus; the list's is the one that opened the screen
    // just left.
    PanelFocus {
        screenItem: screen.item
        target: screen.item === null ? "" : popup.screen === "list" ? popup.focusTarget : screen.item.focusTarget
        sheetShown: root.sheetShown
    }

    PopupViewModel {
        id: popup
        objectName: "popup"
        onChanged: Qt.callLater(root.showAlert)
    }

    // The dialog closes itself when accepted, so it follows the model by hand, not by binding;
    // later, once the dialog too has learnt of its window.
    function showAlert() {
        if (popup.alertShown && !alert.visible && shown)
            alert.open()
        else if (!popup.alertShown && alert.visible)
            alert.close()
    }

    Loader {
        id: screen
        objectName: "screen"

        width: 420
        // Cut to the panel when the screen does not fit it, never stretched beyond its content.
        height: Math.min(root.height, implicitHeight)
        anchors.horizontalCenter: parent.horizontalCenter
        source: popup.screen === "detail" ? "DeviceDetailScreen.qml"
              : popup.screen === "address" ? "AddressConnectionScreen.qml"
              : "DeviceListScreen.qml"
        onLoaded: {
            if (popup.screen === "detail")
                item.deviceId = Qt.binding(() => popup.selectedId)
        }

        Connections {
            target: screen.item
            ignoreUnknownSignals: true
            // The list's.
            function onSelected(deviceId) {
                if (popup.screen === "address")
                    popup.selectFromAddress(deviceId)
                else
                    popup.select(deviceId)
            }
            function onConnectByAddress() { popup.showAddressConnection() }
            // The address screen's and the detail screen's.
            function onBack() {
                if (popup.screen === "address")
                    popup.leaveAddressConnection()
                else
                    popup.leaveDetail()
            }
        }
    }

    // Escape dismisses it as OK does.
    PanelDialog {
        id: alert
        objectName: "storageAlert"
        title: popup.alertTitle
        message: popup.alertMessage
        onClosed: popup.dismissAlert()

        PillButton {
            objectName: "alertOK"
            Layout.fillWidth: false
            text: qsTr("OK")
            prominent: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
