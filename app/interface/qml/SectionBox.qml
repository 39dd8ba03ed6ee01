import QtQuick
import QtQuick.Layouts

// A rounded, darker box around a group of rows.
Rectangle {
    default property alias content: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.22)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)
    clip: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0
    }
}
