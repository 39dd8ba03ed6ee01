#pragma once

#include "kit/photobackup/PhotoBackupLedger.h"
#include "kit/photobackup/PhotoBackupLibraryAsset.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovrin {

// How much of the photo library the ledger's records cover.
struct PhotoBackupCoverage {
    std::int64_t includedCount = 0;
    std::int64_t remainingCount = 0;
    std::int64_t failedCount = 0;
    std::int64_t backedUpPhotoCount = 0;
    std::int64_t backedUpVideoCount = 0;
    // Capped at the largest 64-bit value.
    std::int64_t backedUpBytes = 0;

    // Uploaded assets count as backed up whatever the selection; the other counters cover only
    // the included media types.
    static PhotoBackupCoverage measure(const std::vector<PhotoBackupLibraryAsset>& assets,
                                       const std::map<std::string, PhotoBackupLedger::AssetRecord>& records,
                                       bool includePhotos, bool includeVideos);

    friend bool operator==(const PhotoBackupCoverage&, const PhotoBackupCoverage&) = default;
};

}
