import QtQuick

// Scrolls `flickable` just far enough that the control holding the keyboard focus, when it lies
// inside it, is wholly in view: Tab through a long list shows where the focus went.
Item {
    id: follower

    property Flickable flickable

    visible: false

    function reveal(focused) {
        if (!flickable || !focused)
            return
        let inside = focused.parent
        while (inside && inside !== flickable.contentItem)
            inside = inside.parent
        if (!inside)
            return
        const top = focused.mapToItem(flickable.contentItem, 0, 0).y
        const bottom = top + focused.height
        if (top < flickable.contentY)
            flickable.contentY = top
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(bottom, flickable.contentHeight) - flickable.height
    }

    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() { follower.reveal(follower.Window.activeFocusItem) }
    }
}
