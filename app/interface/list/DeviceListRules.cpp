/*
 * Derives what the device list shows from the bridge's current snapshot, and starts a scan on
 * request. The screen is built afresh on each call: a lone unsaved device becomes a large welcome
 * card, other devices become ordinary cards, and those needing an update are listed by host. Card
 * texts are folded first, and the subtitle is worded last, once it is known whether there is a
 * welcome card.
 */
#include "app/interface/list/DeviceListRules.h"

#include "app/interface/list/DeviceKindName.h"
#include "app/interface/list/PopupRules.h"
#include "app/state/AppState.h"
#include "core/IsolatedName.h"
#include "kit/devices/DeviceDisplayName.h"
#include "kit/devices/AddressRules.h"
#include "kit/devices/TovrinDeviceKind.h"

#include <QString>

namespace tovrin::interface {

namespace {

// The coroutine holds its own share of the state, which therefore lives until the scan has
// finished.
asio::awaitable<void> scan(std::shared_ptr<AppState> state)
{
    co_await state->scan();
}

// Looks for the words anywhere in the model text, in any letter case, and decides only the icon's
// size; the icon's name comes from the device kind.
bool isTorsk(const Device& device)
{
    return device.model && QString::fromStdString(*device.model).toLower().contains(QStringLiteral("tovrin torsk"));
}

// The first case that fits wins, so a running search hides any result. Two visible devices and one
// that needs an update give "Found 3 devices on your network".
std::string subtitle(const StateSnapshot& snapshot, const std::vector<Device>& devices, const Device* welcomeDevice)
{
    if (snapshot.initialDiscoveryInProgress || snapshot.scanning)
        return "Searching for devices\u2026";
    if (devices.empty() && snapshot.updateRequiredDevices.empty())
        return "No Tovrin devices found on your network";
    if (welcomeDevice)
        return welcomeDevice->onboarded == true ? "Your device is ready to connect" : "Your device is ready for setup";
    const auto count = devices.size() + snapshot.updateRequiredDevices.size();
    return "Found " + QString::number(count).toStdString() + " device" + (count == 1 ? "" : "s") + " on your network";
}

std::optional<std::string> folded(const std::optional<std::string>& text)
{
    return text ? std::optional(foldedName(*text)) : std::nullopt;
}

// Its title and host on one line each, however the device and the account holder wrote their parts.
DeviceListRules::DeviceCard card(const Device& device)
{
    const auto raspberryPi = tovrinDeviceKind(device.model) == TovrinDeviceKind::raspberryPi;
    return {device.id,
            deviceDisplayName(foldedName(device.name), folded(device.model), folded(device.userName)),
            foldedName(device.host),
            deviceKindName(device.model),
            isTorsk(device) ? 45 : 33,
            raspberryPi ? 33 : 31,
            statusInfo(device)};
}

// Starts from the ordinary card and replaces only its icon size. The secondary label stays empty
// unless the device is connected and the host of that connection is known.
DeviceListRules::WelcomeCard welcomeCard(const Device& device)
{
    std::string secondaryLabel;
    if (device.connection == ConnectionState::connected && device.connectionHost)
        secondaryLabel = isTailscaleAddress(*device.connectionHost) ? "Tailscale" : "Local network";
    auto large = card(device);
    large.iconWidth = isTorsk(device) ? 162 : 108;
    large.iconHeight = isTorsk(device) ? 99 : 80;
    return {large, secondaryLabel, device.onboarded == true ? "Connect" : "Set up"};
}

}

// Joins the status and the host with a comma when both exist, and otherwise gives whichever there
// is, without a stray separator.
std::string DeviceListRules::DeviceCard::accessibleValue() const
{
    if (status.label.empty())
        return host;
    return host.empty() ? status.label : status.label + ", " + host;
}

DeviceListRules::DeviceListRules(StateBridge& bridge, QObject& receiver) : bridge_(bridge), receiver_(receiver)
{
}

DeviceListRules::Screen DeviceListRules::screen() const
{
    const auto& snapshot = bridge_.snapshot();
    const auto devices = visibleDevices(snapshot);
    // A network with only devices that need an update is not empty, so it still offers the
    // refresh.
    const bool empty = devices.empty() && snapshot.updateRequiredDevices.empty();

    Screen screen;
    screen.showsRefresh = !empty;
    screen.scanning = snapshot.scanning;
    screen.initialDiscoveryInProgress = snapshot.initialDiscoveryInProgress;
    screen.empty = empty;
    screen.showsFooter = !snapshot.initialDiscoveryInProgress && !snapshot.scanning;
    const Device* welcomeDevice = nullptr;
    // The pointer refers into the local list, which must stay unchanged until the subtitle has
    // been made. Two devices, a saved one, or one that needs an update all lead to the ordinary
    // cards.
    if (devices.size() == 1 && snapshot.updateRequiredDevices.empty() && !devices.front().saved) {
        welcomeDevice = &devices.front();
        screen.welcome = welcomeCard(*welcomeDevice);
    } else {
        for (const auto& device : devices)
            screen.cards.push_back(card(device));
    }
    for (const auto& updateRequired : snapshot.updateRequiredDevices)
        screen.updateRequiredHosts.push_back(updateRequired.host);
    screen.subtitle = subtitle(snapshot, devices, welcomeDevice);
    return screen;
}

void DeviceListRules::scan()
{
    // The qualified name picks the coroutine above over this method of the same name. An error
    // from the scan ends in the empty handler and changes nothing here.
    bridge_.run(&receiver_, [](std::shared_ptr<AppState> state) { return interface::scan(std::move(state)); },
                [](std::exception_ptr) {});
}

}
