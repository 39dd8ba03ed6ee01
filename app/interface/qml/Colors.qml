pragma Singleton
import QtQuick

// The popup's named colours; other colours are made where they are used. Views reach it as
// `Colors` through `import Tovrin 1.0`. Not `Palette`: QtQuick has a type of that name, and it wins
// over a QML singleton of the module whatever the order of the imports.
QtObject {
    readonly property color blue: Qt.rgba(0 / 255, 136 / 255, 255 / 255, 1)
    readonly property color green: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property color orange: Qt.rgba(255 / 255, 159 / 255, 10 / 255, 1)
    readonly property color red: Qt.rgba(255 / 255, 45 / 255, 85 / 255, 1)
    readonly property color accent: Qt.rgba(0 / 255, 120 / 255, 240 / 255, 1)
    readonly property color purple: Qt.rgba(97 / 255, 85 / 255, 245 / 255, 1)
    readonly property color gray: Qt.rgba(142 / 255, 142 / 255, 147 / 255, 1)

    // Pressed tints of the prominent pill buttons.
    readonly property color purplePressed: Qt.rgba(72 / 255, 64 / 255, 184 / 255, 1)
    readonly property color accentPressed: Qt.rgba(0 / 255, 85 / 255, 176 / 255, 1)

    // The colour of a status tone as the view models name it.
    function tone(name) {
        switch (name) {
        case "blue": return blue
        case "green": return green
        case "orange": return orange
        case "red": return red
        }
        return gray
    }
}
