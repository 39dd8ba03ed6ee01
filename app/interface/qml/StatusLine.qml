import Tovrin 1.0
import QtQuick
import QtQuick.Layouts

// A device's status: a dot and its label, or a progress indicator that appears only once a
// check has lasted a moment; then the secondary label.
RowLayout {
    id: line

    property var status: ({ label: "", tone: "gray", showsProgress: false, alerts: false })
    property string secondaryLabel: ""  // empty: none, and no separator

    spacing: 4
    // Read as one line, as it is seen; news to act on is announced as it comes.
    Accessible.role: line.status.alerts ? Accessible.Notification : Accessible.StaticText
    Accessible.name: line.status.showsProgress ? ""
                     : line.status.label + (line.secondaryLabel !== "" ? " \u00b7 " + line.secondaryLabel : "")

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
