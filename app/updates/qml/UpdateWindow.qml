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

    function pressKey(defaultButton) {
        const buttons = controller.buttons
        for (let index = 0; index < buttons.length; ++index) {
            if (defaultButton ? buttons[index].isDefault : buttons[index].isCancel) {
                controller.press(index)
                return
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: window.controller.buttonsEnabled
        onActivated: window.pressKey(true)
    }
    Shortcut {
        sequence: "Escape"
        enabled: window.controller.buttonsEnabled
        onActivated: window.pressKey(false)
    }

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
            checkable: true
            checked: window.controller.notesOpen
            Accessible.name: window.controller.notesTitle
            onClicked: window.controller.toggleNotes()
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
                            width: parent.width - (bullet.visible ? bullet.width : 0)
                            text: modelData.text
                            textFormat: Text.StyledText
                            wrapMode: Text.Wrap
                            font.pointSize: window.smallFontSize
                            linkColor: palette.link
                            onLinkActivated: (link) => window.controller.openLink(link)
                        }
                    }
                }
            }
        }
    }

    Row {
        id: buttonRow
        anchors.right: parent.right
        anchors.rightMargin: 20
        // Below the notes when the step has them (the window then fits its content), else at the
        // bottom of the step's fixed height.
        anchors.bottom: window.hasNotes ? undefined : parent.bottom
        anchors.bottomMargin: 20
        y: notesHeader.y + notesHeader.height + window.wellHeight + 16
        spacing: 12

        Repeater {
            model: window.controller.buttons
            delegate: Button {
                required property var modelData
                required property int index
                text: modelData.title
                highlighted: modelData.isDefault
                // The basic style draws the default button in its dark grey, which reads as
                // disabled; the accent colour marks it as the one Return presses.
                palette.dark: window.palette.highlight
                enabled: window.controller.buttonsEnabled
                onClicked: window.controller.press(index)
            }
        }
    }
}
