import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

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

        PanelText {
            Accessible.role: Accessible.Heading
            text: qsTr("Access tovrinOS")
            color: Qt.rgba(1, 1, 1, 0.85)
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }

        Item {
            Layout.fillWidth: true
        }

        PanelButton {
            id: gear
            objectName: "browserSettingsButton"
            KeyboardFocus.name: "browserSettings"
            implicitWidth: 20
            implicitHeight: 20
            focusRadius: 10
            hoverEnabled: true
            contentItem: Item {
                Image {
                    anchors.centerIn: parent
                    source: Images.symbol("gearshape")
                    sourceSize: Qt.size(22, 22)
                    width: 11
                    height: 11
                }
            }
            onClicked: section.settingsRequested()
            text: qsTr("Browser Settings")
            PanelToolTip {
                visible: gear.hovered
                text: gear.text
            }
        }
    }

    SectionBox {
        Layout.fillWidth: true

        Repeater {
            model: section.access.rows

            AddressRow {
                required property QtObject modelData
                objectName: "addressRow"
                access: modelData
                Layout.fillWidth: true
            }
        }
    }
}
