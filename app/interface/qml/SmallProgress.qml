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
    Item {
        id: sight
        objectName: "progressSight"

        property bool floats: false

        parent: floats ? progress.Window.contentItem : progress
        width: progress.width
        height: progress.height
        // Only where something cuts it.
        clip: floats && (width < progress.width || height < progress.height)

        function follow() {
            let layered = false
            let faded = 1
            let cut = { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity }
            for (let item = progress; item !== null; item = item.parent) {
                layered = layered || item.layer.enabled
                faded *= item.opacity
                if (item !== progress && item.clip) {
                    const edge = item.mapToItem(null, 0, 0)
                    cut = { left: Math.max(cut.left, edge.x), top: Math.max(cut.top, edge.y),
                            right: Math.min(cut.right, edge.x + item.width),
                            bottom: Math.min(cut.bottom, edge.y + item.height) }
                }
            }
            floats = layered
            const place = floats ? progress.mapToItem(null, 0, 0) : Qt.point(0, 0)
            const left = floats ? Math.max(place.x, cut.left) : 0
            const top = floats ? Math.max(place.y, cut.top) : 0
            x = left
            y = top
            width = floats ? Math.max(0, Math.min(place.x + progress.width, cut.right) - left) : progress.width
            height = floats ? Math.max(0, Math.min(place.y + progress.height, cut.bottom) - top) : progress.height
            opacity = floats ? faded : 1
            spokes.x = place.x - left + (progress.width - spokes.width) / 2
            spokes.y = place.y - top + (progress.height - spokes.height) / 2
        }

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
