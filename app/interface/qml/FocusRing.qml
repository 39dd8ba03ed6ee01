import Tovrin 1.0
import QtQuick

// Where the keyboard is: a ring, in the accent colour unless the control is itself of that
// colour, along the edge of the control it lies in, `inset` inside it (outside when negative).
// The control shows it only while its focus is the keyboard's, never after a click.
Rectangle {
    property real inset: 0
    property color ringColor: Colors.accent

    anchors.fill: parent
    anchors.margins: inset
    z: 1
    color: "transparent"
    border.width: 2
    border.color: ringColor
    Accessible.ignored: true
}
