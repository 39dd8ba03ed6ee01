import QtQuick
import QtQuick.Controls

// A small indeterminate progress indicator. It spins only while its window is shown: a hidden
// panel's running animation would wake the process thousands of times a minute.
BusyIndicator {
    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    palette.dark: Qt.rgba(1, 1, 1, 0.7)
    running: visible && Window.window !== null && Window.window.visible
}
