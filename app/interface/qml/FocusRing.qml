import Tovrin 1.0
import QtQuick

// Where the keyboard is: a ring, in the accent colour unless the control is itself of that
// colour, along the edge of the control it lies in, `inset` inside it (outside when negative).
// A button shows it only while its focus is the keyboard's, never after a click; a field whenever
// it has the focus, for that is where typing goes.
Rectangle {
    id: ring

    property real inset: 0
    property color ringColor: Colors.accent
    // A dark edge on both sides, where the ring crosses colours it would not stand out from.
    property bool edged: false

    anchors.fill: parent
    anchors.margins: inset
    z: 1
    color: "transparent"
    border.width: 2
    border.color: ringColor
    Accessible.ignored: true

    Repeater {
        model: ring.edged ? [-2, 2] : []
        Rectangle {
            required property real modelData
            anchors.fill: parent
            anchors.margins: modelData
            radius: Math.max(0, ring.radius - modelData)
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(0, 0, 0, 0.7)
        }
    }
}
