import Tovrin 1.0
import QtQuick
import QtQuick.Layouts

// What stands under the divider while the user signs in: a progress indicator until the first
// accounts arrive, a failed load with "Try again", or the account picker and the password form.
ColumnLayout {
    id: root

    property QtObject detail

    spacing: 12

    // While the accounts load it stands where Connect or "Try again" stood, and keeps their focus.
    SmallProgress {
        objectName: "signInProgress"
        visible: root.detail.signInSection === "progress"
        KeyboardFocus.name: "signInProgress"
        activeFocusOnTab: true
        readonly property bool busy: true
    }

    PanelText {
        visible: root.detail.signInSection === "error"
        Layout.fillWidth: true
        Accessible.role: Accessible.Notification
        text: root.detail.accountError
        font.pixelSize: 12
        color: Colors.red
        wrapMode: Text.Wrap
    }
    PillButton {
        visible: root.detail.signInSection === "error"
        KeyboardFocus.name: "tryAgain"
        text: qsTr("Try again")
        onClicked: root.detail.retryAccounts()
    }

    AccountPicker {
        visible: root.detail.signInSection === "form" && root.detail.showsPicker
        Layout.fillWidth: true
        picker: root.detail.picker
    }
    PasswordForm {
        visible: root.detail.signInSection === "form"
        Layout.fillWidth: true
        form: root.detail.passwordForm
    }
}
