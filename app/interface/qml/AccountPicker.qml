import Tovrin 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes

// The strip of account avatars with the selected one in the middle, a lens over the account
// under the pointer, and that account's first name below.
ColumnLayout {
    id: root

    property QtObject picker
    // No desktop setting for either here; the lens still turns off where shaders cannot run.
    readonly property bool reduceMotion: false
    readonly property bool reduceTransparency: false
    readonly property bool lensOn: !reduceTransparency && GraphicsInfo.api !== GraphicsInfo.Software

    spacing: 0
    enabled: picker.enabled
    onPickerChanged: stage.place()

    Item {
        id: stage

        // Where the strip and the lens stand. Their first place, and their place for each new
        // width or picker, is taken at once; only a change of the chosen or the pointed-at account
        // glides, so that a page that opens or settles draws no animation.
        property real stripX: 0
        property real lensX: 0
        property int placedGeneration: -1
        property bool glides: false
        // The avatar the keyboard is on; its ring is drawn over the lens, which would bend it, and
        // round what shows of the avatar: the lens's enlarged picture of it, where the lens is on.
        property Item keyboardAvatar: null

        function place() {
            if (!root.picker)
                return
            glides = false
            stripX = root.picker.stripOffset(width)
            lensX = root.picker.lensCenterX(width)
            placedGeneration = root.picker.generation
            glides = true
        }
        function follow() {
            if (!root.picker)
                return
            if (!visible || placedGeneration !== root.picker.generation) {
                place()
                return
            }
            stripX = root.picker.stripOffset(width)
            lensX = root.picker.lensCenterX(width)
        }

        Behavior on stripX {
            enabled: stage.glides && !root.reduceMotion
            SpringAnimation { spring: 4.5; damping: 0.45 }
        }
        Behavior on lensX {
            enabled: stage.glides && !root.reduceMotion
            SpringAnimation { spring: 4.5; damping: 0.45 }
        }
        onWidthChanged: place()
        Component.onCompleted: place()
        Connections {
            target: root.picker
            function onChanged() { stage.follow() }
        }

        Layout.fillWidth: true
        Layout.preferredHeight: 110
        clip: true

        // The lens draws the strip as its layer: the avatars stay shown to screen readers, which
        // a strip hidden behind a copy of itself would not be.
        Item {
            id: stripLayer
            anchors.fill: parent
            layer.enabled: root.lensOn
            layer.effect: ShaderEffect {
                property point center: Qt.point(stage.lensX, height / 2)
                property size itemSize: Qt.size(width, height)
                property real radius: root.picker.lensSize / 2
                property real bevel: 32
                property real refraction: 23
                property real chroma: 0.2
                fragmentShader: Qt.resolvedUrl("shaders/AccountLens.frag.qsb")
            }

            // Left and Right walk the avatars as in a radio group.
            Row {
                id: strip
                objectName: "accountStrip"
                spacing: root.picker.accountSpacing
                y: (stage.height - root.picker.avatarSize) / 2
                x: stage.stripX

                Repeater {
                    model: root.picker.strip

                    PanelButton {
                        id: avatarButton

                        required property QtObject avatar
                        required property int index
                        readonly property bool keyboardOn: KeyboardFocus.ringShown

                        objectName: "avatarButton"
                        padding: 0
                        hoverEnabled: true
                        drawsFocusRing: false
                        text: avatar.name
                        contentItem: AccountAvatar {
                            avatar: avatarButton.avatar
                            size: root.picker.avatarSize
                        }

                        Accessible.description: avatar.accessibilityHint
                        Accessible.selected: avatar.selected

                        // The keyboard points as the pointer does: the lens and the caption follow it.
                        onHoveredChanged: root.picker.setHovered(hovered, avatar.userId)
                        onKeyboardOnChanged: {
                            root.picker.setHovered(keyboardOn, avatar.userId)
                            if (keyboardOn)
                                stage.keyboardAvatar = avatarButton
                            else if (stage.keyboardAvatar === avatarButton)
                                stage.keyboardAvatar = null
                        }
                        onClicked: root.picker.avatarTapped(index)
                        Keys.onLeftPressed: strip.KeyboardFocus.step(false)
                        Keys.onRightPressed: strip.KeyboardFocus.step(true)
                    }
                }
            }
        }

        Item {
            id: ring
            objectName: "lensRing"
            width: root.picker.lensSize
            height: width
            x: stage.lensX - width / 2
            y: (stage.height - height) / 2

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(1, 1, 1, root.reduceTransparency ? 0.08 : 0.025)
            }
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeWidth: 1
                    strokeColor: "transparent"
                    fillColor: "transparent"
                    // A thin rim that catches the light at two opposite corners.
                    fillGradient: ConicalGradient {
                        centerX: ring.width / 2
                        centerY: ring.height / 2
                        angle: 0
                        GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.06) }
                        GradientStop { position: 0.125; color: Qt.rgba(1, 1, 1, 0.55) }
                        GradientStop { position: 0.375; color: Qt.rgba(1, 1, 1, 0.06) }
                        GradientStop { position: 0.625; color: Qt.rgba(1, 1, 1, 0.55) }
                        GradientStop { position: 0.875; color: Qt.rgba(1, 1, 1, 0.06) }
                        GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.06) }
                    }
                    fillRule: ShapePath.OddEvenFill
                    PathAngleArc {
                        centerX: ring.width / 2; centerY: ring.height / 2
                        radiusX: ring.width / 2; radiusY: ring.height / 2
                        startAngle: 0; sweepAngle: 360
                    }
                    PathMove { x: ring.width - 1; y: ring.height / 2 }
                    PathAngleArc {
                        centerX: ring.width / 2; centerY: ring.height / 2
                        radiusX: ring.width / 2 - 1; radiusY: ring.height / 2 - 1
                        startAngle: 0; sweepAngle: 360
                    }
                }
            }
        }

        Item {
            // With the lens over it, the avatar shows as large as the lens, and glides with it.
            readonly property bool onLens: root.lensOn && stage.keyboardAvatar !== null
                                           && root.picker.focusIndex === stage.keyboardAvatar.index
            visible: stage.keyboardAvatar !== null
            width: onLens ? root.picker.lensSize : root.picker.avatarSize
            height: width
            x: onLens ? stage.lensX - width / 2
                      : (stage.keyboardAvatar ? strip.x + stage.keyboardAvatar.x : 0) + (root.picker.avatarSize - width) / 2
            y: (stage.height - height) / 2

            // It crosses the avatars' colours, and the neighbours' under the lens.
            FocusRing {
                objectName: "avatarFocusRing"
                edged: true
                inset: -4
                radius: width / 2
            }
        }
    }

    PanelText {
        Layout.fillWidth: true
        text: root.picker.caption
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Qt.rgba(1, 1, 1, 0.9)
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    PanelText {
        objectName: "accountsCut"
        visible: text !== ""
        Layout.fillWidth: true
        Layout.topMargin: 2
        text: root.picker.cutNotice
        font.pixelSize: 10
        color: Colors.gray
        horizontalAlignment: Text.AlignHCenter
    }

    // A list longer than the strip is reached by name: the strip shows what the text finds.
    Rectangle {
        visible: root.picker.offersFind
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        Layout.preferredWidth: 180
        Layout.preferredHeight: 26
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: findField.activeFocus ? Qt.rgba(1, 1, 1, 0.45) : Qt.rgba(1, 1, 1, 0.1)

        TextField {
            id: findField
            objectName: "accountFind"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            placeholderText: qsTr("Find an account")
            Accessible.name: placeholderText
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.35)
            inputMethodHints: Qt.ImhNoPredictiveText
            background: null
            padding: 0
            verticalAlignment: TextInput.AlignVCenter
            color: "white"
            font.pixelSize: 11
            text: root.picker.query
            onTextEdited: root.picker.query = text
        }
    }
}
