import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The device's SMB shares with their mount states, the wait for the first share list, or the
// offer to share the whole Home folder when the device shares nothing.
ColumnLayout {
    id: section

    required property QtObject shares  // a ShareSectionViewModel
    // The page's scroll area that holds the section, if any: only the rows its view shows are made.
    property ScrollArea scrollArea: null
    readonly property Flickable viewport: scrollArea ? scrollArea.contentItem : null

    visible: shares.shown
    spacing: 0

    // Rows come and go as the page scrolls, and stand among the list's children in the order they
    // were made, so the window's own Tab order cannot walk them: the walk says where Tab goes.
    function moveFocus(index, forward) {
        const next = walk.rowAfter(index, forward)
        if (next < 0)
            rowsArea.KeyboardFocus.leave(forward)
        else
            focusRow(next)
    }

    function focusRow(index) {
        if (section.scrollArea)
            section.scrollArea.revealSpan(rowsArea.mapToItem(section.viewport.contentItem, 0, walk.rowTop(index)).y,
                                          walk.rowHeight)
        rows.forceLayout()
        const row = rows.itemAtIndex(index)
        if (row)
            row.takeFocus()
    }

    function rowFocused(index, reason) {
        const entry = walk.entryRow(index, reason)
        if (entry >= 0)
            focusRow(entry)
    }

    // A focus scope whose button takes the focus the list view gives its current row.
    component ShareRow: FocusScope {
        id: shareRow

        required property var share  // a row of the section's rows
        property int rowIndex: -1

        function takeFocus() { button.forceActiveFocus(Qt.OtherFocusReason) }

        implicitHeight: rowContent.implicitHeight + 20

        HoverHandler {
            id: hover
            cursorShape: shareRow.share.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        }

        Rectangle {
            anchors.fill: parent
            color: hover.hovered && shareRow.share.clickable ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        }

        RowDivider {
            visible: shareRow.share.hasDivider
        }

        PanelButton {
            id: button
            objectName: "shareButton"
            anchors.fill: parent
            focus: true
            focusRadius: 2
            actionable: shareRow.share.clickable
            busy: shareRow.share.showsProgress
            text: shareRow.share.accessibleName
            // A share that mounts is read as it is seen, its name and its state.
            Accessible.description: shareRow.share.showsProgress ? shareRow.share.trailingText : ""
            onClicked: section.shares.activate(shareRow.share.sharename)
            Keys.onTabPressed: section.moveFocus(shareRow.rowIndex, true)
            Keys.onBacktabPressed: section.moveFocus(shareRow.rowIndex, false)
            // The arrows, Page Up and Down, Home and End move through the list as in any list.
            Keys.onPressed: event => {
                const next = walk.rowForKey(shareRow.rowIndex, event.key)
                if (next < 0 || event.modifiers !== Qt.NoModifier)
                    return
                event.accepted = true
                section.focusRow(next)
            }
            onActiveFocusChanged: {
                if (activeFocus) {
                    walk.rowFocused(shareRow.rowIndex)
                    section.rowFocused(shareRow.rowIndex, focusReason)
                } else {
                    walk.rowLeft(shareRow.rowIndex)
                }
            }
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
                text: shareRow.share.shownName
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

    PanelText {
        Accessible.role: Accessible.Heading
        text: qsTr("File Sharing")
        color: Qt.rgba(1, 1, 1, 0.85)
        font.pixelSize: 10
        font.weight: Font.DemiBold
        Layout.topMargin: 24
        Layout.bottomMargin: 2
    }

    PanelText {
        textFormat: Text.StyledText
        text: qsTr("Your shared folders appear in ") + "<font color=\"" + Colors.blue + "\">" + qsTr("your file manager")
              + "</font>" + qsTr(" under Network")
        Accessible.name: qsTr("Your shared folders appear in ") + qsTr("your file manager") + qsTr(" under Network")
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
        PanelText {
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

        PanelText {
            visible: section.shares.homeShareError !== ""
            Accessible.role: Accessible.Notification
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

            Layout.fillWidth: true
            implicitHeight: walk.listHeight

            FontMetrics {
                id: rowFont
                font.pixelSize: 11
                font.weight: Font.Medium
            }

            ShareListWalk {
                id: walk
                rows: section.shares.rows
                rowCount: rows.count
                rowHeight: Math.ceil(rowFont.height) + 20
                // The viewport's top in the list's coordinates; read through every parent, so that
                // it follows whatever moves the box.
                viewTop: {
                    if (!section.viewport)
                        return 0
                    let top = 0
                    for (let item = rowsArea; item && item !== section.viewport.contentItem; item = item.parent)
                        top += item.y
                    return section.viewport.contentY - top
                }
                viewHeight: section.viewport ? section.viewport.height : walk.listHeight
                screenHeight: rowsArea.Screen.height

                // A change of the list leaves the rows in view where they were, and the focus on
                // its share's row, or on the row now in the place of one that went. The view
                // takes the change first, so that the rows it keeps stand where the page moves to;
                // the page goes no further than the ends it will have once the list has its size.
                // Where the page stood before the change: the page may have been held within its
                // ends while the rows went, before the new ones came.
                property real heldContentY: 0
                onViewportShift: (by, grownBy) => {
                    rows.forceLayout()
                    const viewport = section.viewport
                    if (viewport)
                        viewport.contentY = Math.max(0, Math.min(walk.heldContentY + by,
                                                                 viewport.contentHeight + grownBy - viewport.height))
                }
                onFocusFollows: index => section.focusRow(index)
            }

            Connections {
                target: section.shares.rows
                function onAboutToRearrange() { walk.heldContentY = section.viewport ? section.viewport.contentY : 0 }
                function onModelAboutToBeReset() { walk.heldContentY = section.viewport ? section.viewport.contentY : 0 }
            }

            ListView {
                id: rows
                objectName: "shareRows"
                width: parent.width
                y: walk.shownTop
                height: walk.shownHeight
                // The view keeps its rows where they stand when rows come or go before them, and
                // moves its origin instead: the list's first row stands at the origin. Set, not
                // bound, as the origin itself follows where the view is placed.
                function place() {
                    if (contentY !== originY + walk.shownTop)
                        contentY = originY + walk.shownTop
                }
                onOriginYChanged: place()
                Component.onCompleted: place()
                Connections {
                    target: walk
                    function onChanged() { rows.place() }
                }
                interactive: false
                // The focused row is the view's current one, which it keeps made wherever the row
                // moves; the view puts no highlight on it and moves it by no key of its own.
                currentIndex: walk.focusedRow
                highlightFollowsCurrentItem: false
                keyNavigationEnabled: false
                model: section.shares.rows

                delegate: ShareRow {
                    required property int index
                    objectName: "shareRow"
                    rowIndex: index
                    width: ListView.view.width
                    height: walk.rowHeight
                }
            }
        }
    }
}
