#pragma once

#include "kit/photobackup/PhotoBackupConfiguration.h"
#include "kit/photobackup/PhotoBackupSharedFileRead.h"
#include "kit/photobackup/PhotoBackupSnapshot.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovrin {

class PhotoBackupSharedFiles;

// The photo-backup state shared by every process of the photo group: configuration, last
// snapshot and two retry markers, as JSON files in the group container, plus the location of
// the ledger. Nothing throws or says why it failed; without a container every write answers
// false, every test false, and the reads as each one says.
struct PhotoBackupStore {
    static constexpr std::string_view appGroupIdentifier = "group.com.tovrin.app.photos";

    using ConfigurationRead = PhotoBackupSharedFileRead<PhotoBackupConfiguration>;

    // The store's folder in the container, made at the first use in the process and kept;
    // nothing when it could not be made then.
    static const PhotoBackupSharedFiles* sharedFiles();

    // Refuses (false, nothing written) a configuration whose upload address fails the rule.
    static bool saveConfiguration(const PhotoBackupConfiguration& configuration);
    static std::optional<PhotoBackupConfiguration> loadConfiguration();
    // Unavailable also without a container.
    static ConfigurationRead readConfiguration();

    // The stored snapshot, else the disabled one.
    static PhotoBackupSnapshot loadSnapshot();
    static void saveSnapshot(const PhotoBackupSnapshot& snapshot);

    // The storage marker is cleared whatever it holds.
    static bool requestStorageRetry(std::string_view id);
    static bool isStorageRetryRequested(std::string_view id);
    static void clearStorageRetry();

    // The recovery marker is cleared only by the identifier it holds.
    static bool requestRecoveryRetry(std::string_view id);
    static bool isRecoveryRetryRequested(std::string_view id);
    static void clearRecoveryRetry(std::string_view id);

    // Removes the configuration and both markers, and keeps a disabled snapshot that still
    // names the last source and its statistics.
    static void disable();

    static std::optional<std::filesystem::path> databaseURL();
};

}
