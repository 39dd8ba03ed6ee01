#pragma once

#include "kit/photobackup/PhotoBackupPreference.h"
#include "kit/photobackup/PhotoBackupPreferenceTarget.h"

#include <optional>
#include <string_view>

namespace tovrin::platform::defaults {
class UserDefaults;
}

namespace tovrin {

// The photo-backup choices of every device and account, and the one active target, kept as a
// single JSON value under "photoBackupPreferences.v1" of the defaults store the caller hands
// in. Nothing is cached: each call reads the whole value, and each change writes it back.
// Nothing fails visibly; an unreadable value reads as no preferences.
struct PhotoBackupPreferenceStore {
    static constexpr std::string_view defaultsKey = "photoBackupPreferences.v1";

    // The stored preference of the pair, or all false.
    static PhotoBackupPreference preference(std::string_view deviceId, std::string_view accountId,
                                            const platform::defaults::UserDefaults& defaults);

    // Stores the pair's preference. With media and `activate` the pair becomes the active
    // target; without media it stops being the active target.
    static void setPreference(const PhotoBackupPreference& preference, std::string_view deviceId,
                              std::string_view accountId, bool activate, platform::defaults::UserDefaults& defaults);

    static bool isActive(std::string_view deviceId, std::string_view accountId,
                         const platform::defaults::UserDefaults& defaults);
    static std::optional<PhotoBackupPreferenceTarget> activeTarget(const platform::defaults::UserDefaults& defaults);

    // Makes the pair the active target when its stored preference includes media; writes
    // nothing otherwise, nor when it already is the active target.
    static void activate(std::string_view deviceId, std::string_view accountId, platform::defaults::UserDefaults& defaults);

    // Forgets every preference of the device, and the active target when it is on the device.
    static void removeDevice(std::string_view deviceId, platform::defaults::UserDefaults& defaults);
};

}
