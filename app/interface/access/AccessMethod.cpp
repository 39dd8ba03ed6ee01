/*
 * Turns a device's host and addresses into dashboard links, dropping unusable and repeated ones
 * and choosing the scheme.
 */
#include "app/interface/access/AccessMethod.h"

#include "core/AsciiCase.h"
#include "kit/devices/SavedDevice.h"

#include <set>

#include <QUrl>

namespace tovrin::interface {

std::vector<AccessMethod> accessMethods(const Device& device)
{
    std::vector<std::string> candidates{device.host};
    candidates.insert(candidates.end(), device.addresses.begin(), device.addresses.end());

    std::vector<AccessMethod> methods;
    std::set<std::string> kept;
    for (const auto& address : candidates) {
        // Validity is tested first, so a rejected address never enters the set. After "Box.local",
        // a later "box.local" lowercases to the same entry and is skipped.
        if (!SavedDevice::isValidLocalEndpointHost(address) || !kept.insert(asciiLowercased(address)).second)
            continue;
        const bool tailscale = SavedDevice::isTailscaleAddress(address);
        QUrl url;
        url.setScheme(device.dashboardUsesHTTPS && !tailscale ? "https" : "http");
        url.setHost(QString::fromStdString(address), QUrl::StrictMode);
        // Catches an address that passed the host check but that strict URL parsing does not
        // accept.
        if (!url.isValid() || url.host().isEmpty())
            continue;
        methods.push_back({address, tailscale ? std::optional<std::string>("Tailscale") : std::nullopt,
                           url.toString().toStdString()});
    }
    return methods;
}

}
