#pragma once

#include "app/interface/bridge/StateSnapshot.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"

#include <QQuickItem>

#include <cstdio>
#include <string>
#include <vector>

namespace tovrin::interface::testing {

// The name of share `index` of sharingDevice(), in the order the device lists them.
inline std::string shareName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Folder %05d", index);
    return name;
}

// One saved device, signed in and sharing `count` folders, none of them mounted: the popup opens
// its page by itself.
inline StateSnapshot sharingDevice(int count)
{
    auto device = testing::device("d1", true, DeviceReachability::online, ConnectionState::connected, true);
    std::vector<Share> shares;
    for (int index = 0; index < count; ++index)
        shares.push_back({.name = shareName(index), .path = "/srv/" + shareName(index), .sharename = shareName(index),
                          .mountPath = std::nullopt, .status = MountStatus::unmounted});
    device.shares = std::move(shares);
    StateSnapshot snapshot;
    snapshot.initialDiscoveryInProgress = false;
    snapshot.devices = {device};
    auto& answers = snapshot.answers[device.id];
    answers.isFileSharingEnabled = true;
    answers.hasShareList = true;
    return snapshot;
}

// The share rows made below `item`; a list's rows are not its QObject children.
inline int shareRowsMade(const QQuickItem& item)
{
    int rows = item.objectName() == QLatin1String("shareRow") ? 1 : 0;
    for (const auto* child : item.childItems())
        rows += shareRowsMade(*child);
    return rows;
}

}
