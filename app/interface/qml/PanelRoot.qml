import QtQuick

// The panel's root: the popup's screens at the panel's size on the panel's material, and the tray
// menu on a right click of the background (where there is no tray, it and the Menu key are the ways
// to the menu).
Item {
    id: root

    // Where the popup's screens come from; a test loads a stand-in.
    property url popupSource: "PopupRoot.qml"
    readonly property bool sheetOpen: popup.item !== null && popup.item.sheetShown === true
    // Hidden, the screens stop their animations: a hidden window would still wake for them.
    readonly property bool shown: Window.visibility !== Window.Hidden

    signal menuRequested()

    // While something breathes above the panel for ever over a screen that rests (a device page's
    // badge), a renderer that draws the whole window for each frame would draw the whole panel
    // again each time: the panel, its material too, is then drawn once into a layer and only put
    // back. One that draws only what changed needs none.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && popup.item !== null
                   && popup.item.breathesAbove === true

    implicitWidth: 420
    implicitHeight: popup.item !== null ? popup.item.implicitHeight : 0

    // The window itself is transparent: without this the panel is black, or bare text over the desktop.
    PanelMaterial {
        objectName: "material"
        anchors.fill: parent
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: root.menuRequested()
    }

    // The panel may be shorter than the popup would be: the screen then scrolls its middle.
    Loader {
        id: popup
        width: root.width
        height: root.height
        source: root.popupSource
        visible: root.shown
    }
}
