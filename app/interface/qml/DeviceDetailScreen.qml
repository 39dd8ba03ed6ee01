import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The page of one device: its icon, title and status, what comes next for it under the divider,
// and a footer with the way back and the device's actions.
Item {
    id: screen

    property string deviceId
    readonly property QtObject detail: model
    // The HTTPS confirmation of the browser settings is a sheet of the panel.
    readonly property bool sheetShown: model.ready && model.content === "browserSettings"
                                       && model.browserSettings !== null && model.browserSettings.confirmingHTTPS
    // The page's scroll area, where the shared folders make only the rows it shows.
    property ScrollArea pageScroller: null
    // The badge breathes above the panel, out of the panel's own items.
    readonly property bool breathesAbove: body.item !== null && body.item.badgeShown
    signal back()

    implicitWidth: 420
    implicitHeight: body.item ? body.item.implicitHeight : 1

    DeviceDetailViewModel {
        id: model
        objectName: "deviceDetail"
        deviceId: screen.deviceId
        onBack: screen.back()
    }
    // A new content, or Back from the browser settings, brings its own control to the focus.
    readonly property string focusTarget: model.focusTarget

    Loader {
        id: body
        anchors.fill: parent
        active: model.ready
        sourceComponent: pageComponent
    }

    function titleMarkup() {
        const escape = t => t.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        return "<font color=\"#ffffff\">" + escape(detail.titleLead) + "</font>"
                + "<font color=\"#808080\">" + escape(detail.titleTail) + "</font>"
    }

    Component {
        id: pageComponent

        Item {
            id: pageArea
            readonly property bool badgeShown: badge.visible
            implicitHeight: page.implicitHeight + 20

            // One layout from the title to the footer: a layout inside another misses a change of
            // the scroll area's height that comes while the outer one arranges.
            ColumnLayout {
                id: page
                visible: screen.detail.present
                anchors.fill: parent
                anchors.topMargin: 20
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 0

                DeviceIcon {
                    kind: screen.detail.deviceKind
                    Layout.preferredWidth: screen.detail.iconWidth
                    Layout.preferredHeight: screen.detail.iconHeight
                }
                PanelText {
                    id: title
                    objectName: "title"
                    Accessible.role: Accessible.Heading
                    Accessible.name: screen.detail.titleLead + screen.detail.titleTail
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    Layout.bottomMargin: 4
                    // Cut where the badge begins, not under its rings.
                    Layout.rightMargin: badge.visible ? badge.coveredWidth - 24 : 0
                    textFormat: Text.StyledText
                    text: screen.titleMarkup()
                    font.pixelSize: 17
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    // The ellipsis takes the colour of the run it cuts.
                    color: leadWidth.advanceWidth >= width || screen.detail.titleTail === "" ? "#ffffff" : "#808080"

                    TextMetrics {
                        id: leadWidth
                        font: title.font
                        text: screen.detail.titleLead
                    }
                }
                StatusLine {
                    Layout.fillWidth: true
                    tellsChanges: true
                    status: screen.detail.status
                    secondaryLabel: screen.detail.statusSecondaryLabel
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 16
                    implicitHeight: 1
                    color: Qt.rgba(1, 1, 1, 0.1)
                }

                ScrollArea {
                    id: pageScroll
                    objectName: "pageScroll"
                    Layout.fillWidth: true

                    Loader {
                        objectName: "content"
                        width: pageScroll.availableWidth
                        sourceComponent: {
                            switch (screen.detail.content) {
                            case "browserSettings": return settingsContent
                            case "progress": return progressContent
                            case "signIn": return signInContent
                            case "signedOutButtons": return signedOutContent
                            case "setupPrompt": return setupContent
                            case "offline": return offlineContent
                            case "signedInOverview": return overviewContent
                            }
                            return null
                        }
                    }
                }
                Binding {
                    target: screen
                    property: "pageScroller"
                    value: pageScroll
                }

                ColumnLayout {
                    objectName: "footer"
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    Layout.bottomMargin: 14
                    spacing: 8

                    PanelText {
                        visible: screen.detail.actionError !== ""
                        Layout.fillWidth: true
                        Accessible.role: Accessible.Notification
                        text: screen.detail.actionError
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Colors.red
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6

                        PanelButton {
                            objectName: "backButton"
                            KeyboardFocus.name: "back"
                            text: screen.detail.backLabel
                            focusInset: -3
                            contentItem: Row {
                                spacing: 2
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: Images.symbol("chevron.left")
                                    sourceSize: Qt.size(18, 18)
                                    width: 9
                                    height: 9
                                }
                                Text {
                                    text: screen.detail.backLabel
                                    font.pixelSize: 10
                                    font.weight: Font.Medium
                                    color: Colors.gray
                                }
                            }
                            onClicked: screen.detail.goBack()
                        }
                        Item { Layout.fillWidth: true }
                        FooterLink {
                            visible: screen.detail.showsDeviceActions && screen.detail.footerConnection === "disconnect"
                            text: qsTr("Disconnect")
                            onClicked: screen.detail.disconnectDevice()
                        }
                        PanelText {
                            visible: screen.detail.showsDeviceActions && screen.detail.footerConnection === "disconnecting"
                            text: qsTr("Disconnecting\u2026")
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: Colors.gray
                            opacity: 0.6
                        }
                        Text {
                            visible: screen.detail.showsDeviceActions && screen.detail.footerConnection !== "none"
                            text: "\u00b7"
                            font.pixelSize: 10
                            color: Colors.gray
                        }
                        FooterLink {
                            visible: screen.detail.showsDeviceActions
                            text: qsTr("Forget Device")
                            onClicked: screen.detail.forgetDevice()
                        }
                    }
                }
            }

            StatusBadge {
                id: badge
                objectName: "badge"
                // How far in from the page's right edge the badge reaches.
                readonly property real coveredWidth: width - 36
                // The page's top right corner in the window: the page keeps its place there, but
                // for a change of the window's width.
                readonly property point corner: parent !== null && screen.Window.width > 0
                                                ? pageArea.mapToItem(parent, pageArea.width, 0) : Qt.point(0, 0)
                // Over the page's corner, but drawn above the panel's own items, so that the panel
                // can draw its resting screen once for all of the breathing.
                parent: screen.Window.contentItem
                x: corner.x - width
                y: corner.y
                visible: styleText !== "" && pageArea.visible
                style: screen.detail.badge
            }
        }
    }

    component FooterLink: PanelButton {
        id: link
        focusInset: -3
        contentItem: Text {
            text: link.text
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Colors.gray
        }
    }

    // The other sections' views, each shown once the page has its model.
    component BrowserAccessSlot: Loader {
        id: accessSlot
        property bool showsHeading: true
        objectName: "BrowserAccessSection"
        active: screen.detail.browserAccess !== null
        sourceComponent: BrowserAccessSection {
            access: screen.detail.browserAccess
            showsHeading: accessSlot.showsHeading
            onSettingsRequested: screen.detail.openBrowserSettings()
        }
    }

    Component {
        id: settingsContent
        Loader {
            objectName: "BrowserSettingsPage"
            active: screen.detail.browserSettings !== null
            sourceComponent: BrowserSettingsPage { settings: screen.detail.browserSettings }
        }
    }
    Component {
        id: progressContent
        Item {
            implicitHeight: progress.implicitHeight
            SmallProgress { id: progress }
        }
    }
    Component {
        id: signInContent
        SignInSection { detail: screen.detail }
    }
    Component {
        id: signedOutContent
        RowLayout {
            spacing: 8
            PillButton {
                text: qsTr("Forget device")
                onClicked: screen.detail.forgetDevice()
            }
            PillButton {
                prominent: true
                KeyboardFocus.name: "connect"
                text: qsTr("Connect")
                onClicked: screen.detail.connect()
            }
        }
    }
    Component {
        id: setupContent
        ColumnLayout {
            spacing: 12
            PanelText {
                Layout.fillWidth: true
                text: qsTr("To get started, set up your device in the browser. Once you\u2019re done, come back here to connect.")
                font.pixelSize: 12
                color: "white"
                opacity: 0.5
                wrapMode: Text.Wrap
            }
            BrowserAccessSlot {
                Layout.fillWidth: true
                showsHeading: false
            }
        }
    }
    Component {
        id: offlineContent
        ColumnLayout {
            spacing: 12
            PanelText {
                text: qsTr("Device is offline")
                font.pixelSize: 13
                color: "white"
                opacity: 0.4
            }
            PillButton {
                visible: screen.detail.offersOfflineConnect
                KeyboardFocus.name: "connect"
                prominent: true
                text: qsTr("Connect")
                onClicked: screen.detail.connectWhileOffline()
            }
        }
    }
    Component {
        id: overviewContent
        ColumnLayout {
            spacing: 0
            BrowserAccessSlot {
                Layout.fillWidth: true
            }
            Loader {
                objectName: "SharedFoldersSection"
                Layout.fillWidth: true
                // Only with the page's view, or it would make a row for every share.
                active: screen.detail.isFileSharingEnabled && screen.detail.sharedFolders !== null
                        && screen.pageScroller !== null
                sourceComponent: SharedFoldersSection {
                    shares: screen.detail.sharedFolders
                    scrollArea: screen.pageScroller
                }
            }
        }
    }
}
