import QtQuick

Item {
    property color color

    implicitWidth: 14
    implicitHeight: 14

    Rectangle {
        anchors.centerIn: parent
        width: 14; height: 14; radius: 7
        color: parent.color
        opacity: 0.2
    }
    Rectangle {
        anchors.centerIn: parent
        width: 6; height: 6; radius: 3
        color: parent.color
    }
}
