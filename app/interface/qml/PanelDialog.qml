import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A notice or a question inside the panel, drawn on the panel's own dark plate: a title, a
// message and pill buttons (declared by the caller with their DialogButtonBox roles), in a row at
// its right in the order declared, which is the order Tab takes too. Escape closes it as a
// rejection, before it can reach the panel. The panel's focus rules give the focus to its default
// button (the accepting one) when it opens, and back to the control that had it when it closes.
Dialog {
    id: dialog

    property string message
    default property alias buttons: box.data

    modal: true
    // The keyboard moves into it, and Tab goes round its buttons.
    focus: true
    anchors.centerIn: Overlay.overlay
    // The panel is always 420 wide; a width taken from the window would loop through its height.
    width: 320
    padding: 20
    closePolicy: Popup.CloseOnEscape

    // A button accepts or rejects by its role, as in a DialogButtonBox; the accepting one is the
    // default.
    DialogButtons {
        id: buttonWiring
        dialog: dialog
        row: box
    }
    Component.onCompleted: buttonWiring.wire()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    background: Rectangle {
        radius: 20
        color: Qt.rgba(38 / 255, 38 / 255, 44 / 255, 0.98)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    // The title, the message and the buttons, all in the content rather than in the header and
    // the footer: a dialog takes those in after and before its content, and a screen reader reads
    // its children in their order, not as they are seen. The style's own title and button box go.
    header: null
    footer: null
    // The buttons are no DialogButtonBox: that reorders its buttons by platform, against the
    // order Tab walks, and reads as a list of tabs.
    contentItem: ColumnLayout {
        spacing: 0

        PanelText {
            objectName: "dialogTitle"
            Accessible.role: Accessible.Heading
            Layout.fillWidth: true
            text: dialog.title
            font.pixelSize: 13
            font.bold: true
            color: Qt.rgba(1, 1, 1, 0.85)
            wrapMode: Text.Wrap
        }
        PanelText {
            objectName: "dialogMessage"
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: dialog.message
            font.pixelSize: 11
            color: Colors.gray
            wrapMode: Text.Wrap
        }
        RowLayout {
            id: box
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 20
            spacing: 8
        }
    }
}
