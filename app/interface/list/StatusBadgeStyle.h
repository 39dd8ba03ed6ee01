#pragma once

#include "app/state/Device.h"

#include <QVariant>

#include <optional>
#include <string>

namespace tovrin::interface {

// Which badge a saved device's page carries: its text keys the badge, so a new text replays its
// entrance.
struct StatusBadgeStyle {
    std::string text;  // "connected" or "disconnected"
    std::string icon;  // the image's file under qml/images/
    int red, green, blue;  // the rings' sRGB colour

    // {text, icon (a qrc URL), ringColor}, for StatusBadge.qml's `style`.
    QVariantMap toVariant() const;

    friend bool operator==(const StatusBadgeStyle&, const StatusBadgeStyle&) = default;
};

// None for a device that is not saved or whose reachability is not known yet.
std::optional<StatusBadgeStyle> statusBadgeStyle(const Device& device);

// The style as StatusBadge.qml takes it: its map, or null for no badge.
QVariant statusBadgeValue(const Device& device);

}
