import QtQuick

// A text the panel shows on its own, not as a control's label: assistive technology reads it as
// static text, a heading or an alert, by the role its place gives it. Plain text unless the
// caller styles it, and then the caller names it in plain words.
Text {
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
