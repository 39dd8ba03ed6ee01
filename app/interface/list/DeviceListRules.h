#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/list/StatusInfo.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QObject;

namespace tovrin::interface {

// The device list screen as the snapshot makes it, and its rescan.
class DeviceListRules {
public:
    struct DeviceCard {
        std::string id;
        std::string title;
        std::string host;
        QString kind;
        int iconWidth, iconHeight;
        StatusInfo status;
        // What a screen reader says after the title: the status and the host, as the card shows them.
        std::string accessibleValue() const;
        friend bool operator==(const DeviceCard&, const DeviceCard&) = default;
    };
    // The large card of a single new device.
    struct WelcomeCard {
        DeviceCard device;  // with the welcome card's icon size
        std::string secondaryLabel;  // empty: none
        std::string buttonTitle;
        friend bool operator==(const WelcomeCard&, const WelcomeCard&) = default;
    };
    struct Screen {
        std::string subtitle;
        bool showsRefresh = false;  // the header's rescan glyph
        bool scanning = false;
        bool initialDiscoveryInProgress = true;
        bool empty = true;  // neither devices nor update-required ones
        bool showsFooter = false;
        std::optional<WelcomeCard> welcome;
        std::vector<DeviceCard> cards;  // empty while the welcome card is shown
        std::vector<std::string> updateRequiredHosts;
    };

    DeviceListRules(StateBridge& bridge, QObject& receiver);

    Screen screen() const;
    // Asks the state for a rescan; it runs to its end even when the screen goes.
    void scan();

private:
    StateBridge& bridge_;
    QObject& receiver_;
};

}
