import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The part of a screen between its header and its footer: as high as what it holds, up to
// `maximumHeight` and to what the panel leaves it, and scrolled by the wheel, by its bar and by the
// keyboard focus. It holds one item, as wide as `availableWidth`.
ScrollView {
    id: area

    property real maximumHeight: Infinity

    // Until its item is made a ScrollView reports a content height of -1.
    implicitHeight: Math.max(0, Math.min(contentHeight, maximumHeight))
    // Of a screen's parts, only this gives way when the screen is cut to the panel.
    Layout.fillHeight: true
    Layout.minimumHeight: 0
    contentWidth: availableWidth
    clip: true
    // A bar stands in the tree, as on screen, only where there is something to scroll.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff

    // The focused control comes into view, wherever in the area the keyboard takes it.
    Connections {
        target: area.Window.window
        function onActiveFocusItemChanged() { area.reveal(area.Window.activeFocusItem) }
    }

    function reveal(item) {
        const view = area.contentItem
        // Only a control the keyboard moves to: the focus also rests on a list while the row that
        // held it is taken away, and the list is no place to scroll to.
        if (!item || !item.activeFocusOnTab || !view || !view.contentItem)
            return
        let inside = false
        for (let up = item.parent; up && !inside; up = up.parent)
            inside = up === view.contentItem
        if (!inside)
            return
        revealSpan(item.mapToItem(view.contentItem, 0, 0).y, item.height)
    }

    // Scrolls just far enough that the span `height` high from `top`, in the content's
    // coordinates, is wholly in view.
    function revealSpan(top, height) {
        const view = area.contentItem
        if (top < view.contentY)
            view.contentY = top
        else if (top + height > view.contentY + view.height)
            view.contentY = Math.min(top + height - view.height, view.contentHeight - view.height)
    }
}
