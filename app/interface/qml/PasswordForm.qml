import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The sign-in entry: a caption, then the password with its reveal button, or six boxes for the
// authenticator code, and the last error under them.
ColumnLayout {
    id: root

    property QtObject form

    spacing: 12

    function applyFocus() {
        if (!visible || !form.present)
            return
        if (form.focusedField === "twoFactor" && !codeField.activeFocus)
            codeField.forceActiveFocus()
        else if (form.focusedField === "password" && !passwordField.activeFocus)
            passwordField.forceActiveFocus()
    }
    Connections {
        target: root.form
        function onChanged() { root.applyFocus() }
    }
    Component.onCompleted: applyFocus()
    onVisibleChanged: applyFocus()

    PanelText {
        id: prompt
        Layout.fillWidth: true
        text: root.form.label
        font.pixelSize: 12
        color: "white"
        opacity: 0.5
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Rectangle {
        visible: !root.form.requiresTotp
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: root.form.error !== "" ? Colors.red : Qt.rgba(1, 1, 1, 0.1)

        FocusRing {
            objectName: "fieldFocusRing"
            visible: passwordField.activeFocus
            // An error keeps its colour on the field's edge.
            ringColor: root.form.error !== "" ? Colors.red : Colors.accent
            radius: parent.radius
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 8

            TextField {
                id: passwordField
                objectName: "passwordField"
                KeyboardFocus.name: "password"
                Layout.fillWidth: true
                placeholderText: qsTr("Password")
                Accessible.name: placeholderText
                Accessible.description: root.form.error
                // Read to assistive technology as the field's label.
                property Item labelledBy: prompt
                placeholderTextColor: Qt.rgba(1, 1, 1, 0.35)
                echoMode: root.form.showPassword ? TextInput.Normal : TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                background: null
                padding: 0
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
                text: root.form.password
                // The password sent is the one the sign-in runs with: no key changes it until the answer.
                readOnly: !root.form.editable
                readonly property bool busy: root.form.loading
                onTextEdited: root.form.password = text
                onAccepted: root.form.submit()
                onActiveFocusChanged: if (activeFocus) root.form.focusedField = "password"
            }
            SmallProgress {
                visible: root.form.loading
            }
            PanelButton {
                visible: !root.form.loading
                implicitWidth: 16
                implicitHeight: 16
                focusRadius: 8
                focusInset: -4
                // A toggle, which says whether the password shows as it changes; its name stays.
                text: qsTr("Show password")
                Accessible.checkable: true
                Accessible.checked: root.form.showPassword
                Accessible.onToggleAction: root.form.toggleShowPassword()
                contentItem: Image {
                    source: Images.symbol(root.form.showPassword ? "eye.slash" : "eye")
                    sourceSize: Qt.size(32, 32)
                    fillMode: Image.PreserveAspectFit
                    opacity: 0.4
                }
                onClicked: root.form.toggleShowPassword()
                // The focus stays here: the form moves it to the field only when it asks anew.
                onActiveFocusChanged: if (activeFocus) root.form.focusedField = ""
            }
        }
    }

    Item {
        visible: root.form.requiresTotp
        Layout.fillWidth: true
        Layout.preferredHeight: 40

        TextInput {
            id: codeField
            objectName: "codeField"
            KeyboardFocus.name: "password"
            anchors.centerIn: parent
            width: 256
            height: 40
            color: "transparent"
            selectionColor: "transparent"
            selectedTextColor: "transparent"
            cursorDelegate: Item {}
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            activeFocusOnTab: true
            // The code is sent: it keeps the focus, and takes no key until the answer.
            readOnly: !root.form.editable
            readonly property bool busy: root.form.loading
            Accessible.name: qsTr("Verification code")
            Accessible.description: root.form.error
            Accessible.editable: true
            property Item labelledBy: prompt
            text: root.form.code
            onTextEdited: root.form.codeChanged(text)
            onAccepted: root.form.submit()
            onActiveFocusChanged: if (activeFocus) root.form.focusedField = "twoFactor"
        }

        Row {
            anchors.centerIn: parent
            spacing: 8
            Accessible.ignored: true

            Repeater {
                model: 6

                Rectangle {
                    required property int index

                    width: 36
                    height: 40
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.05)
                    border.width: 1
                    border.color: root.form.error !== "" ? Colors.red
                                  : index === root.form.currentBox ? Qt.rgba(1, 1, 1, 0.4)
                                  : Qt.rgba(1, 1, 1, 0.1)

                    Text {
                        anchors.centerIn: parent
                        text: root.form.code.charAt(parent.index)
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        font.family: "monospace"
                        color: Qt.rgba(1, 1, 1, 0.9)
                    }
                }
            }
        }

        SmallProgress {
            visible: root.form.loading
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    PanelText {
        objectName: "formError"
        visible: root.form.error !== ""
        Layout.fillWidth: true
        Accessible.role: Accessible.Notification
        text: root.form.error
        font.pixelSize: 12
        color: Colors.red
        wrapMode: Text.Wrap
    }
}
