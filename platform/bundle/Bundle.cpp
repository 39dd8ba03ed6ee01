/*
 * Answers what the application knows about itself from values fixed at build time, unless
 * replaceMain() has put another bundle in their place. main() picks between the two under a mutex,
 * and info() looks keys up in whichever bundle it is called on.
 */
#include "platform/bundle/Bundle.h"

#include <mutex>

namespace tovrin::platform::bundle {

namespace {

std::mutex replacementMutex;
std::optional<Bundle> replacement;

}

Bundle Bundle::built()
{
    return Bundle{
        .identifier = "com.tovrin.mac",
        .shortVersion = TOVRIN_SHORT_VERSION,
        .version = TOVRIN_BUILD_VERSION,
        .photoBackupKeychainAccessGroup = TOVRIN_PHOTO_BACKUP_KEYCHAIN_ACCESS_GROUP,
        .updateFeedURL = TOVRIN_UPDATE_FEED_URL,
        .updatePublicEDKey = TOVRIN_UPDATE_PUBLIC_ED_KEY,
        .applicationGroups = {std::string(applicationGroupIdentifier), std::string(photoBackupGroupIdentifier)},
    };
}

const Bundle& Bundle::main()
{
    // Built once, at the first call, and kept for the life of the process, so references to it
    // stay valid. A reference to a replacement must not be used past the next replaceMain().
    static const Bundle builtBundle = built();
    std::lock_guard lock(replacementMutex);
    return replacement ? *replacement : builtBundle;
}

void Bundle::replaceMain(std::optional<Bundle> bundle)
{
    std::lock_guard lock(replacementMutex);
    replacement = std::move(bundle);
}

std::optional<std::string> Bundle::info(std::string_view key) const
{
    const std::string* value = nullptr;
    if (key == "CFBundleIdentifier")
        value = &identifier;
    else if (key == "CFBundleShortVersionString")
        value = &shortVersion;
    else if (key == "CFBundleVersion")
        value = &version;
    else if (key == "TovrinPhotoBackupKeychainAccessGroup")
        value = &photoBackupKeychainAccessGroup;
    else if (key == "TovrinUpdateFeedURL")
        value = &updateFeedURL;
    else if (key == "TovrinUpdatePublicEDKey")
        value = &updatePublicEDKey;
    // Unknown keys leave the pointer null. Keys match by exact case, and the application groups
    // have no key here.
    if (!value || value->empty())
        return std::nullopt;
    return *value;
}

}
