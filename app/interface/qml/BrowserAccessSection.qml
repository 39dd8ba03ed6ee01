import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qualified: QtQuick has a Palette type of its own.
import "." as Tovrin

// The addresses under which the device's dashboard opens in the browser, with the heading and its
// gear button on the signed-in overview; the setup prompt shows the rows alone.
ColumnLayout {
    id: section

    required property QtObject access  // a BrowserAccessViewModel
    property bool showsHeading: true

    // The gear button: the page should turn to the browser settings.
    signal settingsRequested()

    spacing: 0

    RowLayout {
        visible: section.showsHeading
        Layout.fillWidth: true
        Layout.bottomMargin: 6

        Text {
            text: qsTr("Access tovrinOS")
            color: Qt.rgba(1, 1, 1, 0.85)
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }

        Item {
            Layout.fillWidth: true
        }

        AbstractButton {
            implicitWidth: 20
            implicitHeight: 20
            hoverEnabled: true
            contentItem: Text {
                text: "\u2699"  // gearshape
                color: Tovrin.Palette.gray
                font.pixelSize: 11
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: section.settingsRequested()
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Browser Settings")
            Accessible.name: qsTr("Browser Settings")
        }
    }

    SectionBox {
        Layout.fillWidth: true

        Repeater {
            model: section.access.rows

            AddressRow {
                required property QtObject modelData
                access: modelData
                width: parent ? parent.width : 0
            }
        }
    }
}
