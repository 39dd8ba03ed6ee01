#pragma once

#include "app/state/Device.h"

#include <QString>
#include <QVariantMap>

#include <string>

namespace tovrin::interface {

// The palette colour a status is drawn in; QML maps each to its Colors entry.
enum class StatusTone { blue, green, orange, red, gray };

// The status of one device as the popup shows it.
struct StatusInfo {
    std::string label;  // empty for a saved device whose reachability is not known yet
    StatusTone tone;
    bool showsProgress = false;  // a progress indicator in place of the dot and label
    bool alerts = false;  // news the user has to act on: a screen reader announces it as it appears

    // {label, tone, showsProgress, alerts}, with the tone by its name, for StatusLine.qml.
    QVariantMap toVariant() const;

    friend bool operator==(const StatusInfo&, const StatusInfo&) = default;
};

// What the device cards and the detail page say about a device's connection.
StatusInfo statusInfo(const Device& device);

// "blue", "green", …: the tone as QML's Colors.tone() takes it.
QString toneName(StatusTone tone);

}
