#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::bundle {

// What the application knows about itself: its identifier, its versions and the information
// keys the system reads ("CFBundleShortVersionString", "CFBundleVersion",
// "TovrinPhotoBackupKeychainAccessGroup", "TovrinUpdateFeedURL", "TovrinUpdatePublicEDKey").
struct Bundle {
    std::string identifier;
    std::string shortVersion;
    std::string version;
    std::string photoBackupKeychainAccessGroup;  // empty: none configured
    std::string updateFeedURL;                   // empty: the build does not update itself
    std::string updatePublicEDKey;               // base64 of the key that signs update archives
    std::vector<std::string> applicationGroups;

    // The value of an information key; nothing for an unknown key or an empty value.
    std::optional<std::string> info(std::string_view key) const;

    // The running application's bundle.
    static const Bundle& main();
    // The bundle the build describes, whatever main() currently answers.
    static Bundle built();
    // Makes main() answer `bundle` (tests run with other identifiers); nothing restores the built one.
    static void replaceMain(std::optional<Bundle> bundle);
};

inline constexpr std::string_view applicationGroupIdentifier = "QX7T2LM9PD.com.tovrin.mac";
inline constexpr std::string_view photoBackupGroupIdentifier = "group.com.tovrin.app.photos";

}
