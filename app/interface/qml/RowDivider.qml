import QtQuick

// The hairline over a row of a list: one pixel of the screen high, which every renderer draws
// alike, in a layer too, where a line half a pixel high falls between two rows of pixels.
Rectangle {
    objectName: "rowDivider"
    anchors { left: parent.left; right: parent.right; top: parent.top }
    height: 1 / Screen.devicePixelRatio
    color: Qt.rgba(1, 1, 1, 0.06)
}
