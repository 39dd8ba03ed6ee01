/*
 * Derives a device's status label, badge and kind name from its connection, reachability, saved
 * flag and model. Label and badge are worked out separately from the same fields, so a change to
 * the meaning of one state has to be made in both. Both can be handed over as keyed variants,
 * whose key names are part of the contract with their readers.
 */
#pragma once

// Stand-ins for the shared status rules of the device cards and the badge, in the shapes their
// views take, until the shared components land; this file goes when they do.

#include "app/state/Device.h"
#include "kit/devices/TovrinDeviceKind.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <string>

namespace tovrin::interface {

struct StatusInfo {
    std::string label;
    QString tone;
    bool showsProgress = false;

    QVariantMap toVariant() const
    {
        return {{"label", QString::fromStdString(label)}, {"tone", tone}, {"showsProgress", showsProgress}};
    }
};

// The first matching rule wins, so the order matters: a connection in transition hides everything
// else, an unsaved device never reaches the reachability rules, and offline outranks an expired
// session. A saved device that is offline but still marked connected thus reads "Offline".
inline StatusInfo statusInfo(const Device& device)
{
    if (device.connection == ConnectionState::disconnecting)
        return {"Disconnecting\u2026", "orange"};
    if (device.connection == ConnectionState::connecting)
        return {"Connecting\u2026", "orange"};
    // Anything but a definite true for onboarded counts as needing setup.
    if (!device.saved)
        return {device.onboarded == true ? "Ready to connect" : "Ready for setup", "blue"};
    // The only status with progress; its label is empty because nothing is known yet.
    if (device.reachability == DeviceReachability::unverified)
        return {"", "gray", true};
    if (device.reachability == DeviceReachability::offline)
        return {"Offline", "red"};
    if (device.connection == ConnectionState::expired)
        return {"Session expired", "orange"};
    if (device.connection == ConnectionState::connected)
        return {"Connected", "green"};
    return {"Disconnected", "red"};
}

// An invalid variant means no badge. "Connected" takes both an online device and a connected
// session, so a saved device that is online but still connecting shows as disconnected.
inline QVariant statusBadgeValue(const Device& device)
{
    if (!device.saved || device.reachability == DeviceReachability::unverified)
        return {};
    const bool connected =
        device.reachability == DeviceReachability::online && device.connection == ConnectionState::connected;
    return QVariantMap{{"text", connected ? "connected" : "disconnected"},
                       {"icon", connected ? "qrc:/tovrin/qml/images/status-connected.svg"
                                          : "qrc:/tovrin/qml/images/status-disconnected.svg"},
                       {"ringColor", connected ? QColor(0, 208, 97) : QColor(255, 93, 65)}};
}

inline QString deviceKindName(const std::optional<std::string>& model)
{
    switch (tovrinDeviceKind(model ? std::optional<std::string_view>(*model) : std::nullopt)) {
    case TovrinDeviceKind::kelpa:
        return "kelpa";
    case TovrinDeviceKind::torsk:
        return "torsk";
    case TovrinDeviceKind::raspberryPi:
        return "raspberryPi";
    // Leaves the switch so that the final return also covers a value outside the listed kinds.
    case TovrinDeviceKind::generic:
        break;
    }
    return "generic";
}

}
