/*
 * Picks one of two badges for a saved device from its reachability and connection, then turns it
 * into a map with an image URL and a colour for QML. Having no badge becomes an empty QVariant.
 */
#include "app/interface/list/StatusBadgeStyle.h"

#include <QColor>

namespace tovrin::interface {

std::optional<StatusBadgeStyle> statusBadgeStyle(const Device& device)
{
    if (!device.saved || device.reachability == DeviceReachability::unverified)
        return std::nullopt;
    if (device.reachability == DeviceReachability::online && device.connection == ConnectionState::connected)
        return StatusBadgeStyle{"connected", "status-connected.svg", 0, 208, 97};
    // Everything left counts as disconnected: a saved device that is offline, but also an online
    // one that is still connecting or whose session has expired.
    return StatusBadgeStyle{"disconnected", "status-disconnected.svg", 255, 93, 65};
}

QVariantMap StatusBadgeStyle::toVariant() const
{
    return {{QStringLiteral("text"), QString::fromStdString(text)},
            {QStringLiteral("icon"), QStringLiteral("qrc:/qt-project.org/imports/Tovrin/images/") + QString::fromStdString(icon)},
            {QStringLiteral("ringColor"), QColor(red, green, blue)}};
}

QVariant statusBadgeValue(const Device& device)
{
    if (auto style = statusBadgeStyle(device))
        return style->toVariant();
    return {};
}

}
