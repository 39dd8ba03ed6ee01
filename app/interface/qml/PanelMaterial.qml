import QtQuick

// The panel's background: dark and translucent, rounded like the panel. The desktop is not
// blurred behind it.
Rectangle {
    radius: 34
    color: Qt.rgba(28 / 255, 28 / 255, 32 / 255, 0.9)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)
}
