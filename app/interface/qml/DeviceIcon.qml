import Tovrin 1.0
import QtQuick

// A device's picture by its kind ("kelpa", "torsk", "raspberryPi", "generic"), fitted into the
// item's size.
Item {
    id: icon

    property string kind: "generic"

    Image {
        visible: icon.kind !== "raspberryPi"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(icon.width * 2, icon.height * 2)
        source: icon.kind === "kelpa" ? Images.kelpa : icon.kind === "torsk" ? Images.torsk : Images.genericDevice
    }

    // The Raspberry Pi tile: square on the shorter side, centred.
    Item {
        id: tile
        visible: icon.kind === "raspberryPi"
        readonly property real side: Math.min(icon.width, icon.height)
        width: side
        height: side
        anchors.centerIn: parent

        Rectangle {
            anchors.fill: parent
            radius: 27 * tile.side / 128
            color: Qt.rgba(82 / 255, 82 / 255, 82 / 255, 0.48)
        }
        // The inner border, fading from the top edge to clear at the middle, in bands.
        Repeater {
            model: 8
            Item {
                required property int index
                y: index * tile.side / 16
                width: tile.side
                height: tile.side / 16
                clip: true
                Rectangle {
                    y: -parent.y
                    width: tile.side
                    height: tile.side
                    radius: 27 * tile.side / 128
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.33 * (1 - (parent.index + 0.5) / 8))
                }
            }
        }
        Image {
            anchors.centerIn: parent
            width: tile.side / 2
            height: tile.side / 2
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(width * 2, height * 2)
            source: Images.raspberryPi
        }
    }
}
