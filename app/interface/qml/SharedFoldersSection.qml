import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The device's SMB shares with their mount states, the wait for the first share list, or the
// offer to share the whole Home folder when the device shares nothing.
ColumnLayout {
    id: section

    required property QtObject shares  // a ShareSectionViewModel
    // The page's view that scrolls the section, if any: only the rows in it are made.
    property Flickable viewport: null

    visible: shares.shown
    spacing: 0

    component ShareRow: Item {
        id: shareRow

        required property QtObject share  // a ShareRowViewModel

        implicitHeight: rowContent.implicitHeight + 20

        HoverHandler {
            id: hover
            cursorShape: shareRow.share.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        }

        Rectangle {
            anchors.fill: parent
            color: hover.hovered && shareRow.share.clickable ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        }

        Rectangle {
            visible: shareRow.share.hasDivider
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 0.5
            color: Qt.rgba(1, 1, 1, 0.06)
        }

        PanelButton {
            objectName: "shareButton"
            anchors.fill: parent
            focusRadius: 2
            enabled: shareRow.share.clickable
            text: shareRow.share.accessibleName
            Accessible.ignored: !shareRow.share.clickable
            onClicked: shareRow.share.activate()
        }

        RowLayout {
            id: rowContent
            anchors { fill: parent; margins: 10 }
            spacing: 6

            Image {
                source: Images.folder
                sourceSize: Qt.size(26, 24)
                fillMode: Image.PreserveAspectFit
                Layout.preferredWidth: 13
                Layout.preferredHeight: 12
            }

            Text {
                textFormat: Text.PlainText
                text: shareRow.share.sharename
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 11
                font.weight: Font.Medium
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 4

                SmallProgress {
                    visible: shareRow.share.showsProgress
                    Layout.preferredWidth: 10
                    Layout.preferredHeight: 10
                }
                Text {
                    text: shareRow.share.trailingText
                    color: Colors.gray
                    font.pixelSize: 9
                    font.weight: Font.Medium
                }
            }
        }
    }

    Text {
        text: qsTr("File Sharing")
        color: Qt.rgba(1, 1, 1, 0.85)
        font.pixelSize: 10
        font.weight: Font.DemiBold
        Layout.topMargin: 24
        Layout.bottomMargin: 2
    }

    Text {
        textFormat: Text.StyledText
        text: qsTr("Your shared folders appear in ") + "<font color=\"" + Colors.blue + "\">" + qsTr("your file manager")
              + "</font>" + qsTr(" under Network")
        color: Colors.gray
        font.pixelSize: 10
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Layout.bottomMargin: 10
    }

    RowLayout {
        visible: section.shares.area === "checking"
        spacing: 6

        SmallProgress {
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
        }
        Text {
            text: qsTr("Checking shared folders\u2026")
            color: Colors.gray
            font.pixelSize: 10
        }
    }

    ColumnLayout {
        visible: section.shares.area === "homePrompt"
        spacing: 8
        Layout.fillWidth: true

        PillButton {
            objectName: "shareHomeButton"
            text: section.shares.homeShareTitle
            prominent: true
            tint: Colors.accent
            pressedTint: Colors.accentPressed
            enabled: !section.shares.sharingHome
            Layout.fillWidth: true
            onClicked: section.shares.shareHomeFolder()
        }

        Text {
            visible: section.shares.homeShareError !== ""
            textFormat: Text.PlainText
            text: section.shares.homeShareError
            color: Colors.red
            font.pixelSize: 10
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    SectionBox {
        visible: section.shares.area === "rows"
        Layout.fillWidth: true

        // A device may share thousands of folders: rows are made only for the part of the box the
        // viewport shows, and the list is moved along the box as the viewport scrolls.
        Item {
            id: rowsArea

            // One height for every row, so that where each lies is known without making it.
            readonly property real rowHeight: Math.ceil(rowFont.height) + 20
            // The viewport's top in the box's coordinates; read through every parent, so that it
            // follows whatever moves the box.
            readonly property real viewTop: {
                if (!section.viewport)
                    return 0
                let top = 0
                for (let item = rowsArea; item && item !== section.viewport.contentItem; item = item.parent)
                    top += item.y
                return section.viewport.contentY - top
            }
            // Never more than a screen's worth, also while the panel is still at its content's size.
            readonly property real shownHeight: section.viewport
                                                ? Math.min(height, section.viewport.height, Screen.height) : height
            readonly property real shownTop: Math.max(0, Math.min(viewTop, height - shownHeight))

            Layout.fillWidth: true
            implicitHeight: rows.count * rowHeight

            FontMetrics {
                id: rowFont
                font.pixelSize: 11
                font.weight: Font.Medium
            }

            Binding {
                target: rows
                property: "contentY"
                value: rowsArea.shownTop
            }

            ListView {
                id: rows
                objectName: "shareRows"
                width: parent.width
                y: rowsArea.shownTop
                height: rowsArea.shownHeight
                interactive: false
                model: section.shares.rows
                // Its place in the list follows its place in the box, also after a new model resets it.
                onCountChanged: contentY = rowsArea.shownTop

                delegate: ShareRow {
                    required property QtObject modelData
                    objectName: "shareRow"
                    share: modelData
                    width: ListView.view.width
                    height: rowsArea.rowHeight
                }
            }
        }
    }
}
