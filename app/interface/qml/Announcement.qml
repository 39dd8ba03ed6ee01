import QtQuick

// News that a screen reader announces as it comes, where the screen shows it in passing (a
// changed symbol or label): an item that holds the notification role from its making, which
// assistive technology sees showing, reading `text`, while `shown` holds. It draws nothing.
Item {
    property string text
    property bool shown: false

    visible: shown && text !== ""
    Accessible.role: Accessible.Notification
    Accessible.name: text
}
