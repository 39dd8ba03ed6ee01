import QtQuick

// The rounded plate behind a card, lighter while the pointer is over it.
Rectangle {
    property bool hovered: false

    radius: 16
    color: Qt.rgba(1, 1, 1, hovered ? 0.12 : 0.06)
}
