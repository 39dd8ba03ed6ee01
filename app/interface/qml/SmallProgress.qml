import Tovrin 1.0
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

    // Inside an item drawn into a layer (the resting panel), each turn would draw the whole layer
    // again: the spokes are then drawn above the window's items, at the indicator's place, cut
    // and faded as the items around it would cut and fade them. Elsewhere they stay in place.
    ProgressSightPlacement {
        id: placement
    }
    Item {
        id: sight
        objectName: "progressSight"

        property bool floats: false

        parent: floats ? progress.Window.contentItem : progress
        width: progress.width
        height: progress.height
        // Only where something cuts it.
        clip: floats && (width < progress.width || height < progress.height)

        function follow() { placement.follow(progress, sight, spokes) }

        visible: progress.visible

        Item {
            id: spokes

            width: Math.min(progress.width, progress.height)
            height: width
            rotation: Math.floor(progress.phase * 12) * 30
            onRotationChanged: if (!sight.floats) sight.follow()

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
    }

    // Floating, each frame, so that the spokes keep to the indicator's place while the items
    // around it move; else at each turn, to see a layer come.
    onPhaseChanged: if (sight.floats) sight.follow()
    onVisibleChanged: sight.follow()
    onWidthChanged: sight.follow()
    onHeightChanged: sight.follow()
    Component.onCompleted: sight.follow()

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 1000
        loops: Animation.Infinite
        running: progress.running
    }
}
