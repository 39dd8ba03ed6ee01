import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic

// The "Software Update" window: one update step at a time. Every rule lives in the controller;
// this file lays the step out.
Window {
    id: window

    required property QtObject controller

    readonly property bool hasNotes: controller.notesTitle.length > 0
    readonly property real smallFontSize: Math.round(Qt.application.font.pointSize * 0.85)
    // The notes' own height, up to 116; beyond it they scroll.
    readonly property real notesHeight: Math.min(116, Math.ceil(notesText.implicitHeight))
    readonly property int wellHeight: controller.notesOpen ? 6 + notesHeight + 16 : 0
    readonly property int fittingHeight: Math.ceil(texts.y + texts.height + 14 + notesHeader.height + wellHeight + 16
                                                   + buttonRow.height + 20)
    readonly property int windowHeight: controller.fixedHeight > 0 ? controller.fixedHeight : fittingHeight

    title: "Software Update"
    flags: Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint
           | (controller.closable ? Qt.WindowCloseButtonHint : 0)
    width: 360
    minimumWidth: 360
    maximumWidth: 360
    height: windowHeight
    minimumHeight: windowHeight
    maximumHeight: windowHeight
    visible: controller.shown
    color: palette.window

    onClosing: (close) => { close.accepted = window.controller.requestClose() }

    Connections {
        target: window.controller
        function onRaiseRequested() {
            window.raise()
            window.requestActivate()
        }
        function onNotesOpenChanged() {
            notesFlickable.contentY = 0
            // Notes that go on below the well show their scroll bar for a moment as they open.
            notesBar.active = window.controller.notesOpen && notesFlickable.contentHeight > notesFlickable.height
            if (notesBar.active)
                notesFlash.restart()
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: window.controller.buttonsEnabled
        onActivated: window.controller.pressEscape()
    }

    // Return goes to the focused control; where that control takes no Return of its own, to the
    // step's default button.
    Item {
        id: content
        anchors.fill: parent
        focus: true
        Keys.onReturnPressed: window.controller.pressReturn()
        Keys.onEnterPressed: window.controller.pressReturn()

        // The application's icon, drawn here so that the window needs no image of its own.
        Item {
            id: icon
            width: 64
            height: 64
            y: 25
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: 13
                gradient: Gradient {
                    GradientStop { position: 0; color: "#4f8ef7" }
                    GradientStop { position: 1; color: "#2456c9" }
                }
                Rectangle {
                    x: 11; y: 16; width: 34; height: 26
                    radius: 5
                    color: "transparent"
                    border.color: "white"
                    border.width: 3.5
                }
                Rectangle { x: 20; y: 27.25; width: 16; height: 3.5; radius: 1.75; color: "white" }
                Rectangle { x: 26.25; y: 21; width: 3.5; height: 16; radius: 1.75; color: "white" }
            }
        }

        Column {
            id: texts
            anchors.top: icon.bottom
            anchors.topMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5

            Label {
                width: Math.min(implicitWidth, 312)
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: window.controller.title
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
            Label {
                visible: text.length > 0
                width: Math.min(implicitWidth, 312)
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: window.controller.message
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }

        // The bar: filled to the value, or a segment sweeping across while the size is not known.
        Rectangle {
            id: bar
            visible: window.controller.progressShown
            anchors.top: texts.bottom
            anchors.topMargin: 20
            anchors.left: parent.left
            anchors.leftMargin: 40
            anchors.right: parent.right
            anchors.rightMargin: 40
            height: 6
            radius: 3
            color: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.12)
            clip: true
            // What a screen reader reads of it: a progress bar from 0 to 1, with no maximum while
            // the size is not known.
            readonly property real value: window.controller.progressIndeterminate ? 0 : window.controller.progressValue
            readonly property real minimumValue: 0
            readonly property real maximumValue: window.controller.progressIndeterminate ? 0 : 1
            Accessible.role: Accessible.ProgressBar
            Accessible.name: window.controller.title
            // A step without buttons, such as the preparation, tells what it is from here.
            focus: visible && window.controller.focusedButton < 0
            Accessible.description: focus ? window.controller.message : ""

            Rectangle {
                visible: !window.controller.progressIndeterminate
                width: bar.width * window.controller.progressValue
                height: bar.height
                radius: bar.radius
                color: palette.highlight
            }
            Rectangle {
                id: sweep
                visible: window.controller.progressIndeterminate
                width: bar.width / 4
                height: bar.height
                radius: bar.radius
                color: palette.highlight
                NumberAnimation on x {
                    running: sweep.visible && window.visible
                    loops: Animation.Infinite
                    from: -sweep.width
                    to: bar.width
                    duration: 1200
                }
            }
        }

        Row {
            id: notesHeader
            visible: window.hasNotes
            height: visible ? implicitHeight : 0
            anchors.top: texts.bottom
            anchors.topMargin: 14
            anchors.left: parent.left
            anchors.leftMargin: 20
            spacing: 2

            AbstractButton {
                id: disclosure
                width: 16
                height: notesTitleButton.height
                enabled: window.controller.buttonsEnabled
                // Open or closed as the controller says, never by a toggle of its own that a
                // click would leave behind for the next step; read as a disclosure's expanded state.
                readonly property bool expanded: window.controller.notesOpen
                Accessible.name: window.controller.notesTitle
                Accessible.onPressAction: window.controller.toggleNotes()
                onClicked: window.controller.toggleNotes()
                Keys.onReturnPressed: window.controller.toggleNotes()
                Keys.onEnterPressed: window.controller.toggleNotes()
                background: Rectangle {
                    visible: disclosure.visualFocus
                    radius: 3
                    color: "transparent"
                    border.color: palette.highlight
                    border.width: 2
                }
                // Turned at once: an animation left running while the window was hidden would show
                // the next step's closed notes as open.
                contentItem: Label {
                    objectName: "disclosureMark"
                    text: "▶"
                    font.pointSize: window.smallFontSize * 0.8
                    color: palette.placeholderText
                    rotation: window.controller.notesOpen ? 90 : 0
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            AbstractButton {
                id: notesTitleButton
                enabled: window.controller.buttonsEnabled
                // The disclosure beside it is the keyboard's way to the same toggle.
                focusPolicy: Qt.NoFocus
                Accessible.name: window.controller.notesTitle
                Accessible.onPressAction: window.controller.toggleNotes()
                onClicked: window.controller.toggleNotes()
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: window.controller.notesTitle
                    font.pointSize: window.smallFontSize
                    font.weight: Font.DemiBold
                    color: palette.placeholderText
                }
            }
        }

        Rectangle {
            id: well
            objectName: "notesWell"
            visible: window.hasNotes && window.controller.notesOpen
            anchors.top: notesHeader.bottom
            anchors.topMargin: 6
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: parent.right
            anchors.rightMargin: 24
            height: window.notesHeight + 16
            radius: 8
            color: Qt.rgba(palette.text.r, palette.text.g, palette.text.b, 0.06)

            Flickable {
                id: notesFlickable
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                clip: true
                contentWidth: width
                contentHeight: notesText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                // Scrolls the notes just far enough that `item` is in view.
                function reveal(item) {
                    const top = item.mapToItem(notesText, 0, 0).y
                    if (top < contentY)
                        contentY = top
                    else if (top + item.height > contentY + height)
                        contentY = Math.min(top, top + item.height - height)
                }
                ScrollBar.vertical: ScrollBar {
                    id: notesBar
                    objectName: "notesScrollBar"
                    policy: notesFlickable.contentHeight > notesFlickable.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }
                Timer {
                    id: notesFlash
                    interval: 1000
                    onTriggered: if (!notesFlickable.moving) notesBar.active = false
                }

                Column {
                    id: notesText
                    width: notesFlickable.width
                    spacing: 3

                    Repeater {
                        model: window.controller.notes
                        delegate: Row {
                            required property var modelData
                            width: notesText.width

                            Label {
                                id: bullet
                                visible: modelData.bullet
                                text: "• "
                                font.pointSize: window.smallFontSize
                            }
                            Label {
                                id: paragraph
                                width: parent.width - (bullet.visible ? bullet.width : 0)
                                text: modelData.text
                                textFormat: Text.StyledText
                                wrapMode: Text.Wrap
                                font.pointSize: window.smallFontSize
                                linkColor: palette.link
                                Accessible.name: modelData.plainText
                                onLinkActivated: (link) => window.controller.openLink(link)

                                // The keyboard's stops at the paragraph's links; the pointer goes
                                // through to the text's own.
                                Repeater {
                                    model: paragraph.parent.modelData.links
                                    delegate: Item {
                                        required property var modelData
                                        anchors.fill: parent
                                        activeFocusOnTab: true
                                        Accessible.role: Accessible.Link
                                        Accessible.name: modelData.title
                                        Accessible.onPressAction: window.controller.openLink(modelData.url)
                                        Keys.onReturnPressed: window.controller.openLink(modelData.url)
                                        Keys.onEnterPressed: window.controller.openLink(modelData.url)
                                        Keys.onSpacePressed: window.controller.openLink(modelData.url)
                                        onActiveFocusChanged: if (activeFocus) notesFlickable.reveal(paragraph)

                                        Rectangle {
                                            anchors.fill: parent
                                            anchors.margins: -2
                                            visible: parent.activeFocus
                                            radius: 3
                                            color: "transparent"
                                            border.color: palette.highlight
                                            border.width: 2
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Row {
            id: buttonRow
            objectName: "buttonRow"
            anchors.right: parent.right
            anchors.rightMargin: 20
            // Below the notes when the step has them (the window then fits its content), else at the
            // bottom of the step's fixed height. One binding for both: an anchor, once let go of,
            // would leave the row where it held it, over the next step's notes.
            y: window.hasNotes ? notesHeader.y + notesHeader.height + window.wellHeight + 16 : parent.height - height - 20
            spacing: 12

            Repeater {
                model: window.controller.buttons
                delegate: Button {
                    required property var modelData
                    required property int index
                    text: modelData.title
                    Accessible.name: modelData.title
                    highlighted: modelData.isDefault
                    // The basic style draws the default button in its dark grey, which reads as
                    // disabled; the accent colour marks it as the one Return presses.
                    palette.dark: window.palette.highlight
                    enabled: window.controller.buttonsEnabled
                    // Each step's buttons are made anew, and the one the rules name takes the focus
                    // and tells what the step is.
                    focus: index === window.controller.focusedButton
                    Accessible.description: focus ? window.controller.summary : ""
                    onClicked: window.controller.press(index)
                    Accessible.onPressAction: window.controller.press(index)
                    Keys.onReturnPressed: window.controller.press(index)
                    Keys.onEnterPressed: window.controller.press(index)
                }
            }
        }
    }
}
