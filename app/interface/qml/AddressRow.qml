import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One address of the device's dashboard: the whole row opens it in the browser, the button at its
// end copies it. How sure the address is to answer shows in the row's opacity; the focus rings
// keep theirs, or an unavailable row's would hardly show.
Item {
    id: row

    required property QtObject access  // an AccessRowViewModel

    implicitHeight: content.implicitHeight + 20

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    Rectangle {
        anchors.fill: parent
        opacity: row.access.availabilityOpacity
        color: hover.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
    }

    RowDivider {
        visible: row.access.hasDivider
        opacity: row.access.availabilityOpacity
    }

    // The whole row, under the copy button that comes after it in the focus order too.
    PanelButton {
        objectName: "addressButton"
        anchors.fill: parent
        focusRadius: 2
        onClicked: row.access.openInBrowser()
        text: row.access.accessibleName
        Accessible.description: row.access.accessibleValue
    }

    RowLayout {
        id: content
        opacity: row.access.availabilityOpacity
        anchors { fill: parent; margins: 10 }
        spacing: 8

        Text {
            objectName: "addressLabel"
            text: row.access.label
            color: Qt.rgba(1, 1, 1, 0.85)
            font.pixelSize: 11
            font.weight: Font.Medium
            elide: Text.ElideRight
            Layout.fillWidth: true
            // Whole pixels: the layout rounds, and a fraction short of the text's width elides it.
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }

        RowLayout {
            visible: row.access.showsTailscaleBadge
            spacing: 4

            Image {
                source: Images.tailscale
                sourceSize: Qt.size(24, 24)
                fillMode: Image.PreserveAspectFit
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
            Text {
                text: qsTr("Tailscale")
                color: Colors.gray
                font.pixelSize: 9
                font.weight: Font.Medium
            }
        }

        Item {
            Layout.fillWidth: true
        }

        // Keeps room for the copy button laid over the row.
        Item {
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            Accessible.ignored: true
        }

        Image {
            source: Images.symbol("arrow.up.right")
            sourceSize: Qt.size(24, 24)
            fillMode: Image.PreserveAspectFit
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            Accessible.ignored: true
        }
    }

    PanelButton {
        id: copyButton
        objectName: "copyButton"
        anchors { right: parent.right; rightMargin: 24; verticalCenter: parent.verticalCenter }
        padding: 6
        focusRadius: 6
        contentItem: Item {
            implicitWidth: 12
            implicitHeight: 12
            opacity: row.access.availabilityOpacity

            Image {
                anchors.fill: parent
                source: Images.symbol(row.access.copySymbol)
                sourceSize: Qt.size(24, 24)
                fillMode: Image.PreserveAspectFit
            }
        }
        onClicked: row.access.copyAddress()
        hoverEnabled: true
        PanelToolTip {
            visible: copyButton.hovered
            text: row.access.copyToolTip
        }
        text: row.access.copyAccessibleName
    }

    // The copy is seen in the button's symbol; a screen reader hears it.
    Announcement {
        shown: row.access.copied
        text: row.access.copyAccessibleName
    }
}
