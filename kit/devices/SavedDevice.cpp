/*
 * Keeps the record of one known device up to date and turns it into the host lists used to reach
 * it. Discovery, remembered candidates and replacement lists all change `addresses` through
 * uniqueHosts(), and connectionHosts() puts `host` in front of the result, which nativeTarget()
 * then hands on under the device's id. Saving an account fills the profile map and also the
 * last-account fields, from which displayName() takes its user name. The JSON functions carry the
 * whole record, with most fields optional.
 */
#include "kit/devices/SavedDevice.h"

#include "core/Json.h"
#include "kit/devices/AddressRules.h"
#include "kit/devices/DeviceDisplayName.h"
#include "kit/devices/IdentifiedDevice.h"

#include <algorithm>
#include <iterator>

namespace tovrin {

namespace {

// Takes `first` by value, so a caller's list is copied unless moved in, and the field it came from
// stays intact until the result is assigned.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}

std::vector<std::string> SavedDevice::connectionHosts() const
{
    return uniqueHosts(joined({host}, addresses));
}

Tovrind::Target SavedDevice::nativeTarget() const
{
    return Tovrind::Target(id, connectionHosts());
}

std::optional<SavedAccountProfile> SavedDevice::accountProfile(std::string_view accountId) const
{
    if (!accountProfiles)
        return std::nullopt;
    // The map's default ordering compares std::string keys only, so the view has to become a
    // string for the lookup.
    auto found = accountProfiles->find(std::string(accountId));
    if (found == accountProfiles->end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> SavedDevice::photoBackupHost() const
{
    // The order of `addresses` decides between several matches, and `host` is consulted only when
    // none of them matches.
    auto tailscale = std::ranges::find_if(addresses, [](const std::string& address) { return isTailscaleAddress(address); });
    if (tailscale != addresses.end())
        return *tailscale;
    if (isTailscaleAddress(host))
        return host;
    return std::nullopt;
}

std::string SavedDevice::displayName() const
{
    return deviceDisplayName(name, model, userName);
}

void SavedDevice::mergeVerifiedDiscovery(const IdentifiedDevice& identified)
{
    // An identification of another device is ignored silently, leaving this record unchanged.
    if (identified.id() != id)
        return;
    host = identified.host();
    std::vector<std::string> kept;
    std::ranges::copy_if(addresses, std::back_inserter(kept), [](const std::string& address) { return !isBonjourHostname(address); });
    addresses = uniqueHosts(joined(std::move(kept), identified.addresses()));
    name = identified.name();
    model = identified.model();
}

void SavedDevice::rememberConnectionCandidates(const std::vector<std::string>& hosts)
{
    addresses = uniqueHosts(joined(addresses, hosts));
}

void SavedDevice::replaceAvailableAddresses(const std::vector<std::string>& hosts)
{
    // An empty list clears the addresses but not `host`, which connectionHosts() still offers.
    addresses = uniqueHosts(hosts);
}

void SavedDevice::saveAccountProfile(const std::string& accountId, const std::string& name,
                                     const std::string& wallpaperId,
                                     const std::optional<std::string>& wallpaperBrandColorHsl, const std::string& role)
{
    // The map comes into being with the first account. An entry already under this id is replaced
    // whole, so passing no brand colour clears an earlier one.
    if (!accountProfiles)
        accountProfiles.emplace();
    (*accountProfiles)[accountId] = SavedAccountProfile{
        .name = name,
        .wallpaperId = wallpaperId,
        .wallpaperBrandColorHsl = wallpaperBrandColorHsl,
        .role = role,
    };
    // These fields repeat part of the profile just stored and must change together with it,
    // because displayName() reads `userName` and not the map.
    lastAccountId = accountId;
    userName = name;
    // The parameter hides the field of the same name, hence `this->`.
    this->wallpaperId = wallpaperId;
}

bool SavedDevice::isTailscaleAddress(std::string_view text)
{
    // The namespace qualifier selects the free function. Without it the name would find this
    // member again and recurse without end.
    return tovrin::isTailscaleAddress(text);
}

bool SavedDevice::isIPv4Address(std::string_view text)
{
    return tovrin::isIPv4Address(text);
}

bool SavedDevice::isBonjourHostname(std::string_view text)
{
    return isLocalHostname(text);
}

bool SavedDevice::isValidLocalEndpointHost(std::string_view text)
{
    return tovrin::isValidLocalEndpointHost(text);
}

SavedDevice SavedDevice::fromJson(const json::Json& object)
{
    std::optional<BrowserConnectionPreference> browserConnection;
    // An absent preference stays empty, but unknown text throws, so the whole device fails to
    // decode instead of losing the setting unnoticed.
    if (auto text = json::optional<std::string>(object, "browserConnection")) {
        browserConnection = browserConnectionPreference(*text);
        if (!browserConnection)
            throw json::DecodingError("\"browserConnection\": unknown value \"" + *text + "\"");
    }
    return SavedDevice{
        .id = json::required<std::string>(object, "id"),
        .name = json::required<std::string>(object, "name"),
        .host = json::required<std::string>(object, "host"),
        .addresses = json::required<std::vector<std::string>>(object, "addresses"),
        .model = json::optional<std::string>(object, "model"),
        .userName = json::optional<std::string>(object, "userName"),
        .wallpaperId = json::optional<std::string>(object, "wallpaperId"),
        .accountProfiles = json::optional<std::map<std::string, SavedAccountProfile>>(object, "accountProfiles"),
        .lastAccountId = json::optional<std::string>(object, "lastAccountId"),
        .browserConnection = browserConnection,
        .dashboardUsesHTTPS = json::optional<bool>(object, "dashboardUsesHTTPS"),
        .suppressHTTPSRequiredAppWarning = json::optional<bool>(object, "suppressHTTPSRequiredAppWarning"),
    };
}

json::Json SavedDevice::toJson() const
{
    json::Json object = {{"id", id}, {"name", name}, {"host", host}, {"addresses", json::encode(addresses)}};
    json::putOptional(object, "model", model);
    json::putOptional(object, "userName", userName);
    json::putOptional(object, "wallpaperId", wallpaperId);
    json::putOptional(object, "accountProfiles", accountProfiles);
    json::putOptional(object, "lastAccountId", lastAccountId);
    // The enum is stored as its raw string, the form fromJson() parses, and the key is left out
    // when no preference is set.
    if (browserConnection)
        object["browserConnection"] = std::string(rawValue(*browserConnection));
    json::putOptional(object, "dashboardUsesHTTPS", dashboardUsesHTTPS);
    json::putOptional(object, "suppressHTTPSRequiredAppWarning", suppressHTTPSRequiredAppWarning);
    return object;
}

}
