import QtQuick

// A small indeterminate progress indicator: twelve fading spokes that turn a spoke at a time.
// It turns only while its window is shown and stops at once when it hides. A style's spinner
// fades out through an animator, which on a hidden window never finishes and wakes the
// process sixty times a second.
Item {
    id: progress

    readonly property bool running: visible && Window.window !== null && Window.window.visible
    property real phase: 0

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Indicator

    Item {
        id: spokes

        anchors.centerIn: parent
        width: Math.min(progress.width, progress.height)
        height: width
        rotation: Math.floor(progress.phase * 12) * 30

        Repeater {
            model: 12

            Rectangle {
                required property int index

                x: (spokes.width - width) / 2
                width: Math.max(1.5, spokes.width / 8)
                height: spokes.height * 0.28
                radius: width / 2
                color: "white"
                // The brightest spoke leads, the others trail behind it.
                opacity: 0.7 * (0.15 + 0.85 * index / 11)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: spokes.height / 2
                    angle: index * 30
                }
            }
        }
    }

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 1000
        loops: Animation.Infinite
        running: progress.running
    }
}
