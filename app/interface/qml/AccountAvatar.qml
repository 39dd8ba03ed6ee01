import Tovrin 1.0
import QtQuick
import QtQuick.Shapes

// One round avatar: the account's picture, or its gradient disc with the initial until one comes.
Item {
    id: root

    property QtObject avatar
    property real size: 72

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        visible: !root.avatar.hasImage

        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                id: gradient
                x1: root.avatar.gradientStart.x * root.size
                y1: root.avatar.gradientStart.y * root.size
                x2: root.avatar.gradientEnd.x * root.size
                y2: root.avatar.gradientEnd.y * root.size
            }
            PathAngleArc {
                centerX: root.size / 2
                centerY: root.size / 2
                radiusX: root.size / 2
                radiusY: root.size / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    Component {
        id: stop
        GradientStop {}
    }
    Component.onCompleted: gradient.stops = root.avatar.gradientStops.map(
                               s => stop.createObject(gradient, { color: s.color, position: s.position }))

    Text {
        anchors.centerIn: parent
        visible: !root.avatar.hasImage
        text: root.avatar.initial
        font.pixelSize: root.size * 0.48
        font.family: "serif"
        color: "white"
    }

    AvatarImage {
        anchors.fill: parent
        visible: root.avatar.hasImage
        image: root.avatar.image
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.22)
        border.width: 1
    }
}
