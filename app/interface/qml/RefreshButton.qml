import Tovrin 1.0
import QtQuick
import QtQuick.Controls

// The header's rescan glyph in a hit area 8 larger on every side; the caller takes those 8 back
// with negative margins, so the layout sees only the glyph. It is never disabled: the state
// itself ignores a rescan while one runs.
PanelButton {
    id: button

    property bool scanning: false

    // The glyph has no words of its own: it does what the empty list's button does.
    text: scanning ? qsTr("Scanning\u2026") : qsTr("Scan network")
    padding: 8
    focusRadius: width / 2
    implicitWidth: 16 + 2 * padding
    implicitHeight: 16 + 2 * padding

    contentItem: Item {
        SmallProgress {
            visible: button.scanning
            anchors.fill: parent
        }
        Image {
            visible: !button.scanning
            anchors.fill: parent
            sourceSize: Qt.size(32, 32)
            source: Images.refresh
        }
    }
}
