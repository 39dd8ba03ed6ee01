import Tovrin 1.0
import QtQuick

// The animated mark over a saved device's page: the status image in four soft rings that
// spring in and then breathe. `style` is {text, icon, ringColor} or null; a new text makes a
// new badge, which plays its entrance again. Clicks pass through to what lies beneath.
Item {
    id: badge

    property var style: null
    readonly property string styleText: style ? style.text : ""

    width: 150
    height: 150
    transform: Translate { x: 36; y: -36 }

    onStyleTextChanged: body.reload()

    Loader {
        id: body
        objectName: "badgeBody"
        anchors.fill: parent
        sourceComponent: badge.styleText !== "" ? rings : null

        function reload() {
            sourceComponent = null
            sourceComponent = Qt.binding(() => badge.styleText !== "" ? rings : null)
        }
    }

    Component {
        id: rings

        Item {
            id: content

            // The entrance starts once the badge is on screen; the breathing runs only while
            // the panel is shown, since a hidden animation would keep waking the process.
            readonly property bool shown: Window.window !== null && Window.window.visible
            property bool appeared: false
            readonly property color ringColor: badge.style ? badge.style.ringColor : "transparent"
            readonly property url icon: badge.style ? badge.style.icon : ""

            onShownChanged: if (shown) appeared = true
            Component.onCompleted: if (shown) appeared = true

            // One clock for the four rings, at 30 steps a second: the window then draws 30 frames
            // a second for them, where an animation of each would draw every frame the screen
            // shows, and the whole panel with each frame where the renderer redraws the window.
            Breathing {
                id: breathing
                objectName: "breathing"
                running: content.appeared && content.shown
            }

            Repeater {
                model: 4

                Rectangle {
                    id: ring
                    objectName: "ring"

                    required property int index
                    property real appearScale: content.appeared ? 1 : 0.6
                    // Each ring a little after the one inside it.
                    readonly property real pulse: breathing.pulse(breathing.elapsed, 150 * (3 - index))

                    anchors.centerIn: parent
                    width: 38 + 28 * (4 - index)
                    height: width
                    radius: width / 2
                    color: content.ringColor
                    scale: appearScale * (1 + 0.04 * pulse)
                    opacity: (0.05 + 0.1 * index / 3) * (1 + 0.4 * pulse)
                    z: index

                    Behavior on appearScale {
                        SequentialAnimation {
                            PauseAnimation { duration: 60 * (3 - ring.index) }
                            NumberAnimation { duration: 450; easing.type: Easing.OutBack; easing.overshoot: 1.1 }
                        }
                    }
                }
            }

            Image {
                property real appearScale: content.appeared ? 1 : 0.6

                anchors.centerIn: parent
                width: 38
                height: 38
                z: 4
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(76, 76)
                source: content.icon
                scale: appearScale
                opacity: content.appeared ? 1 : 0

                Behavior on appearScale {
                    NumberAnimation { duration: 450; easing.type: Easing.OutBack; easing.overshoot: 1.1 }
                }
                Behavior on opacity {
                    NumberAnimation { duration: 300 }
                }
            }
        }
    }
}
