/*
 * Reduces a device's connection, saved flag and reachability to one label and tone, and turns them
 * into a map for QML. The first check that fits wins, so the order of the checks is part of the
 * result: changes in progress, then unsaved devices, then reachability.
 */
#include "app/interface/list/StatusInfo.h"

namespace tovrin::interface {

StatusInfo statusInfo(const Device& device)
{
    // A change in progress shows whatever the reachability; the rest of a saved device's
    // connection counts only while it is online.
    if (device.connection == ConnectionState::disconnecting)
        return {"Disconnecting\u2026", StatusTone::orange};
    if (device.connection == ConnectionState::connecting)
        return {"Connecting\u2026", StatusTone::orange};
    if (!device.saved) {
        if (device.onboarded == true)
            return {"Ready to connect", StatusTone::blue};
        return {"Ready for setup", StatusTone::blue};
    }
    switch (device.reachability) {
    case DeviceReachability::online:
        // The connection is read again only for an online device, so one that is marked connected
        // but offline shows "Offline". The expired session is the one status that sets alerts.
        if (device.connection == ConnectionState::expired)
            return {"Session expired", StatusTone::orange, false, true};
        if (device.connection == ConnectionState::connected)
            return {"Connected", StatusTone::green};
        return {"Disconnected", StatusTone::red};
    case DeviceReachability::unverified:
        return {"", StatusTone::gray, true};
    case DeviceReachability::offline:
        // Offline is answered after the switch, which also gives a value outside the enum a
        // result.
        break;
    }
    return {"Offline", StatusTone::red};
}

QString toneName(StatusTone tone)
{
    // Without a default label, a compiler that checks switches can point out a tone added to the
    // enum but not named here.
    switch (tone) {
    case StatusTone::blue:
        return QStringLiteral("blue");
    case StatusTone::green:
        return QStringLiteral("green");
    case StatusTone::orange:
        return QStringLiteral("orange");
    case StatusTone::red:
        return QStringLiteral("red");
    case StatusTone::gray:
        break;
    }
    return QStringLiteral("gray");
}

QVariantMap StatusInfo::toVariant() const
{
    return {{QStringLiteral("label"), QString::fromStdString(label)},
            {QStringLiteral("tone"), toneName(tone)},
            {QStringLiteral("showsProgress"), showsProgress},
            {QStringLiteral("alerts"), alerts}};
}

}
