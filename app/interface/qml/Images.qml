pragma Singleton
import QtQuick

// The images the views share, and the symbols by name.
QtObject {
    readonly property url logo: Qt.resolvedUrl("images/tovrin-logo.svg")
    readonly property url kelpa: Qt.resolvedUrl("images/tovrin-kelpa.svg")
    readonly property url torsk: Qt.resolvedUrl("images/tovrin-torsk.svg")
    readonly property url raspberryPi: Qt.resolvedUrl("images/system-pi.svg")
    readonly property url genericDevice: Qt.resolvedUrl("images/system-generic-device.svg")
    readonly property url folder: Qt.resolvedUrl("images/folder.svg")
    readonly property url tailscale: Qt.resolvedUrl("images/tailscale.svg")
    readonly property url statusConnected: Qt.resolvedUrl("images/status-connected.svg")
    readonly property url statusDisconnected: Qt.resolvedUrl("images/status-disconnected.svg")
    readonly property url refresh: Qt.resolvedUrl("images/refresh.svg")

    // "chevron.right", "eye.slash", …
    function symbol(name) {
        return Qt.resolvedUrl("images/" + name + ".svg")
    }
}
