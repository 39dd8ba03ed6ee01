import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The home screen: what the search found, a welcome card for a single new device, the cards of
// the devices and of those that need an update, a rescan, and the way to connect by address.
ColumnLayout {
    id: screen

    signal selected(string deviceId)
    signal connectByAddress()

    spacing: 0

    DeviceListViewModel {
        id: list
        objectName: "deviceList"
    }

    // Header.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 28
        Layout.leftMargin: 24 + 6
        Layout.rightMargin: 24 + 6
        Layout.bottomMargin: 2
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: 48
            Image {
                width: 48
                height: 48
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(96, 96)
                source: Images.logo
            }
            // Anchored rather than laid out: it turns visible while the screen is completed, and a
            // row layout would leave it unplaced, over the logo. The margins take back its larger
            // hit area.
            RefreshButton {
                objectName: "refresh"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: -8
                anchors.rightMargin: -8
                visible: list.showsRefresh
                scanning: list.scanning
                onClicked: list.scan()
            }
        }
        PanelText {
            Layout.topMargin: 16
            Layout.bottomMargin: 2
            Accessible.role: Accessible.Heading
            text: qsTr("Welcome to tovrinOS")
            font.pixelSize: 17
            font.bold: true
            color: Qt.rgba(1, 1, 1, 0.85)
        }
        PanelText {
            objectName: "subtitle"
            text: list.subtitle
            font.pixelSize: 11
            color: Colors.gray
        }
    }

    // Empty state, or the divider above the cards.
    Item {
        visible: list.empty
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.leftMargin: 24 + 6
        Layout.rightMargin: 24 + 6
        Layout.bottomMargin: 4
        // As high with the progress as with the button, so that the panel keeps its size when the search ends.
        implicitHeight: Math.max(28, scanButton.implicitHeight)

        SmallProgress {
            visible: list.initialDiscoveryInProgress
            anchors.verticalCenter: parent.verticalCenter
        }
        PillButton {
            id: scanButton
            objectName: "scanButton"
            visible: !list.initialDiscoveryInProgress
            text: list.scanning ? qsTr("Scanning\u2026") : qsTr("Scan network")
            actionable: !list.scanning
            prominent: true
            tint: Colors.purple
            pressedTint: Colors.purplePressed
            onClicked: list.scan()
        }
    }
    Rectangle {
        visible: !list.empty
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 18
        Layout.bottomMargin: 18
        implicitHeight: 1
        color: Qt.rgba(1, 1, 1, 0.1)
    }

    WelcomeCard {
        visible: list.welcome !== null && list.welcome !== undefined
        focusName: card ? "device:" + card.id : ""
        card: list.welcome
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        onClicked: screen.selected(card.id)
    }

    ScrollArea {
        id: scroller
        objectName: "cards"
        visible: !list.welcome
        maximumHeight: 480
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24

        // Up and Down walk the cards as in a list.
        ColumnLayout {
            id: cards
            width: scroller.availableWidth
            spacing: 4

            Repeater {
                model: list.cards
                DeviceCard {
                    required card
                    objectName: "deviceCard"
                    KeyboardFocus.name: "device:" + card.id
                    Layout.fillWidth: true
                    onClicked: screen.selected(card.id)
                    Keys.onUpPressed: cards.KeyboardFocus.step(false)
                    Keys.onDownPressed: cards.KeyboardFocus.step(true)
                }
            }
            Repeater {
                model: list.updateRequiredHosts
                UpdateRequiredDeviceCard {
                    required property string modelData
                    host: modelData
                    Layout.fillWidth: true
                    onClicked: list.openUpdatePage(modelData)
                    Keys.onUpPressed: cards.KeyboardFocus.step(false)
                    Keys.onDownPressed: cards.KeyboardFocus.step(true)
                }
            }
        }
    }

    // Footer. Its room is kept while a search hides it: the panel, which is shown during the first
    // search, would otherwise grow when the search ends, and a panel above the icon would jump.
    PanelButton {
        objectName: "connectByAddress"
        KeyboardFocus.name: "connectByAddress"
        text: qsTr("Can\u2019t find your Tovrin? ") + qsTr("Connect by address")
        focusInset: -3
        enabled: list.showsFooter
        opacity: list.showsFooter ? 1 : 0
        Accessible.ignored: !list.showsFooter
        Layout.alignment: Qt.AlignLeft
        Layout.topMargin: 14
        Layout.leftMargin: 24 + 6
        Layout.rightMargin: 24 + 6
        onClicked: screen.connectByAddress()

        contentItem: RowLayout {
            spacing: 4
            Row {
                Text {
                    text: qsTr("Can\u2019t find your Tovrin? ")
                    font.pixelSize: 11
                    color: Colors.gray
                }
                Text {
                    objectName: "connectByAddressLink"
                    text: qsTr("Connect by address")
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Colors.gray
                }
            }
            Image {
                Layout.preferredWidth: 9
                Layout.preferredHeight: 9
                sourceSize: Qt.size(18, 18)
                source: Images.symbol("chevron.right")
            }
        }
    }

    Item { implicitHeight: 24 }
}
