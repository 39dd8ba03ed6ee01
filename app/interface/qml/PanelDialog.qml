import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A notice or a question inside the panel, drawn on the panel's own dark plate: a title, a
// message and pill buttons (declared by the caller with their DialogButtonBox roles). Escape
// closes it as a rejection, before it can reach the panel. It opens with its default button (the
// accepting one) focused, and gives the focus back to the control that had it when it closes.
Dialog {
    id: dialog

    property string message
    default property alias buttons: box.contentData
    // The control that had the focus when the dialog opened.
    property Item opener: null

    modal: true
    // The keyboard moves into it, and Tab goes round its buttons.
    focus: true
    anchors.centerIn: Overlay.overlay
    // The panel is always 420 wide; a width taken from the window would loop through its height.
    width: 320
    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: opener = parent && parent.Window.window ? parent.Window.window.activeFocusItem : null
    onOpened: {
        for (let index = 0; index < box.count; ++index) {
            const button = box.itemAt(index)
            if (button.DialogButtonBox.buttonRole === DialogButtonBox.AcceptRole) {
                button.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
    }
    onClosed: {
        if (opener && opener.visible)
            opener.forceActiveFocus(Qt.OtherFocusReason)
        opener = null
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    background: Rectangle {
        radius: 20
        color: Qt.rgba(38 / 255, 38 / 255, 44 / 255, 0.98)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    header: Text {
        objectName: "dialogTitle"
        topPadding: 20
        leftPadding: 20
        rightPadding: 20
        text: dialog.title
        font.pixelSize: 13
        font.bold: true
        color: Qt.rgba(1, 1, 1, 0.85)
        wrapMode: Text.Wrap
    }

    contentItem: Text {
        objectName: "dialogMessage"
        textFormat: Text.PlainText
        text: dialog.message
        font.pixelSize: 11
        color: Colors.gray
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        id: box
        leftPadding: 20
        rightPadding: 20
        bottomPadding: 20
        topPadding: 0
        spacing: 8
        alignment: Qt.AlignRight
        background: null
    }
}
