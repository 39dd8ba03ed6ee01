import Tovrin 1.0
import QtQuick
import QtQuick.Layouts

// A device's status: a dot and its label, or a progress indicator that appears only once a
// check has lasted a moment; then the secondary label.
Item {
    id: line

    property var status: ({ label: "", tone: "gray", showsProgress: false, alerts: false })
    property string secondaryLabel: ""  // empty: none, and no separator
    // False where what holds the line reads it out itself.
    property bool readable: true
    // Whether each new status is news, as an alert is: where the line is the page's own.
    property bool tellsChanges: false

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    StatusNews {
        id: news
        tellsChanges: line.tellsChanges
        alerts: line.status.alerts === true
        source: line.status.showsProgress ? ""
                : line.status.label + (line.secondaryLabel !== "" ? " \u00b7 " + line.secondaryLabel : "")
    }
    // Read as one line, as it is seen: a text, or news, which is announced as it shows. Each
    // keeps its role from its making, as a reader keeps the role of what it has met.
    Item {
        anchors.fill: parent
        visible: !news.isNews
        Accessible.role: Accessible.StaticText
        Accessible.name: news.text
        Accessible.ignored: !line.readable
    }
    Announcement {
        anchors.fill: parent
        shown: news.isNews && news.shown
        text: news.text
        Accessible.ignored: !line.readable
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 4

        DelayedFlag {
            id: delayedProgress
            source: line.status.showsProgress
        }

        SmallProgress {
            objectName: "progress"
            visible: line.status.showsProgress
            opacity: delayedProgress.value ? 1 : 0
            Accessible.name: qsTr("Checking connection")
            Accessible.ignored: !delayedProgress.value
        }
        StatusDot {
            visible: !line.status.showsProgress
            color: Colors.tone(line.status.tone)
        }
        Text {
            visible: !line.status.showsProgress
            text: line.status.label
            font.pixelSize: 11
            color: "white"
            Layout.minimumWidth: implicitWidth
        }
        Text {
            visible: line.secondaryLabel !== ""
            text: "\u00b7"
            font.pixelSize: 11
            color: "white"
            opacity: 0.5
        }
        Text {
            visible: line.secondaryLabel !== ""
            textFormat: Text.PlainText
            text: line.secondaryLabel
            font.pixelSize: 11
            color: "white"
            opacity: 0.7
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
}
