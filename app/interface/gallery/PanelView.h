#pragma once

namespace tovrin::interface {

// The popup's screens on the panel's background, as the panel shows them: what the gallery
// pictures and the views' benchmarks draw.
inline constexpr const char* panelView = R"(
    import Tovrin 1.0
    import QtQuick
    Item {
        implicitWidth: 420
        implicitHeight: popup.implicitHeight
        PanelMaterial { anchors.fill: parent }
        PopupRoot { id: popup; anchors.fill: parent }
    }
)";

}
