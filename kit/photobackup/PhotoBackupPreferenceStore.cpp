/*
 * Keeps the backup preferences of every device and account, plus at most one active target, as a
 * single JSON document under one defaults key. Nothing is cached: each call loads and decodes the
 * whole document, and a change edits that copy and writes all of it back. Setters keep the active
 * target in step with the preferences: it is set only to a pair whose preference includes some
 * media, and cleared when that preference loses its media or its device is removed.
 */
#include "kit/photobackup/PhotoBackupPreferenceStore.h"

#include "core/Json.h"
#include "platform/defaults/UserDefaults.h"

#include <map>
#include <string>

namespace tovrin {

using platform::defaults::UserDefaults;

namespace {

using AccountPreferences = std::map<std::string, PhotoBackupPreference, std::less<>>;

struct State {
    // Device identifier first, then account identifier; std::less<> lets find take a string_view
    // without building a string.
    std::map<std::string, AccountPreferences, std::less<>> preferences;
    std::optional<PhotoBackupPreferenceTarget> activeTarget;

    bool isActiveTarget(std::string_view deviceId, std::string_view accountId) const
    {
        return activeTarget && activeTarget->deviceId == deviceId && activeTarget->accountId == accountId;
    }
};

// Decodes entry by entry: one undecodable preference (written by a newer or damaged client)
// is dropped on its own, so that the next save keeps every other device's preferences.
State decodeState(const json::Json& value)
{
    State state;
    auto preferences = value.find("preferences");
    if (!value.is_object() || preferences == value.end() || !preferences->is_object())
        return state;
    for (const auto& [deviceId, accounts] : preferences->items()) {
        if (!accounts.is_object())
            continue;
        // Creates the device's entry even if no account below decodes; a lookup then finds the
        // device but no account and still answers all false.
        auto& decoded = state.preferences[deviceId];
        for (const auto& [accountId, preference] : accounts.items()) {
            try {
                decoded.emplace(accountId, json::decode<PhotoBackupPreference>(preference));
            } catch (const json::DecodingError&) {
            }
        }
    }
    // Decoded apart from the preferences, so a malformed target leaves no active target but keeps
    // the preferences read above.
    try {
        state.activeTarget = json::optional<PhotoBackupPreferenceTarget>(value, "activeTarget");
    } catch (const json::DecodingError&) {
    }
    return state;
}

// Missing bytes and unparsable text both give an empty state, so callers need no error path.
State load(const UserDefaults& defaults)
{
    auto bytes = defaults.data(PhotoBackupPreferenceStore::defaultsKey);
    if (!bytes)
        return {};
    auto parsed = json::parse(std::string(bytes->begin(), bytes->end()));
    if (!parsed)
        return {};
    return decodeState(*parsed);
}

// Replaces the whole stored document. When encoding fails it returns before setData, so the
// earlier bytes stay in place.
void save(const State& state, UserDefaults& defaults)
{
    json::Json preferences = json::Json::object();
    for (const auto& [deviceId, accounts] : state.preferences) {
        auto& encoded = preferences[deviceId] = json::Json::object();
        for (const auto& [accountId, preference] : accounts)
            encoded[accountId] = preference.toJson();
    }
    json::Json value = {{"preferences", std::move(preferences)}};
    json::putOptional(value, "activeTarget", state.activeTarget);
    std::string text;
    try {
        text = value.dump();
    } catch (const json::Json::exception&) {
        // An identifier that is not UTF-8 cannot be encoded; the change is dropped.
        return;
    }
    defaults.setData(PhotoBackupPreferenceStore::defaultsKey, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}

PhotoBackupPreference PhotoBackupPreferenceStore::preference(std::string_view deviceId, std::string_view accountId,
                                                             const UserDefaults& defaults)
{
    auto state = load(defaults);
    auto device = state.preferences.find(deviceId);
    if (device == state.preferences.end())
        return {};
    auto account = device->second.find(accountId);
    return account == device->second.end() ? PhotoBackupPreference{} : account->second;
}

// Stores the preference, then adjusts the target. With photos on and activate true, the pair
// becomes the target, replacing any other; with activate false, the target stays as it was. With
// photos and videos both off, activate is ignored and the target is cleared only if it is this
// very pair, so switching off account B leaves active account A alone.
void PhotoBackupPreferenceStore::setPreference(const PhotoBackupPreference& preference, std::string_view deviceId,
                                               std::string_view accountId, bool activate, UserDefaults& defaults)
{
    auto state = load(defaults);
    auto& accounts = state.preferences[std::string(deviceId)];
    accounts.insert_or_assign(std::string(accountId), preference);
    if (preference.includesAnyMedia()) {
        if (activate)
            state.activeTarget = PhotoBackupPreferenceTarget{std::string(deviceId), std::string(accountId)};
    } else if (state.isActiveTarget(deviceId, accountId)) {
        state.activeTarget.reset();
    }
    save(state, defaults);
}

bool PhotoBackupPreferenceStore::isActive(std::string_view deviceId, std::string_view accountId, const UserDefaults& defaults)
{
    return load(defaults).isActiveTarget(deviceId, accountId);
}

std::optional<PhotoBackupPreferenceTarget> PhotoBackupPreferenceStore::activeTarget(const UserDefaults& defaults)
{
    return load(defaults).activeTarget;
}

// Switches the target only to a pair already stored with some media. An unknown pair, one without
// media or the current target returns early, without a write.
void PhotoBackupPreferenceStore::activate(std::string_view deviceId, std::string_view accountId, UserDefaults& defaults)
{
    auto state = load(defaults);
    auto device = state.preferences.find(deviceId);
    if (device == state.preferences.end())
        return;
    auto account = device->second.find(accountId);
    if (account == device->second.end() || !account->second.includesAnyMedia() || state.isActiveTarget(deviceId, accountId))
        return;
    state.activeTarget = PhotoBackupPreferenceTarget{std::string(deviceId), std::string(accountId)};
    save(state, defaults);
}

void PhotoBackupPreferenceStore::removeDevice(std::string_view deviceId, UserDefaults& defaults)
{
    auto state = load(defaults);
    if (auto device = state.preferences.find(deviceId); device != state.preferences.end())
        state.preferences.erase(device);
    // Checked even when the device had no stored preferences, so no target can outlive its device;
    // a target on another device stays.
    if (state.activeTarget && state.activeTarget->deviceId == deviceId)
        state.activeTarget.reset();
    save(state, defaults);
}

}
