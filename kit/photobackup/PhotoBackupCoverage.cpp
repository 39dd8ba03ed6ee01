/*
 * Tallies backup progress in one pass over the library's assets, looking up each one's ledger
 * record by local identifier. Records without a matching asset are therefore not counted.
 */
#include "kit/photobackup/PhotoBackupCoverage.h"

#include <limits>

namespace tovrin {

PhotoBackupCoverage PhotoBackupCoverage::measure(const std::vector<PhotoBackupLibraryAsset>& assets,
                                                 const std::map<std::string, PhotoBackupLedger::AssetRecord>& records,
                                                 bool includePhotos, bool includeVideos)
{
    using State = PhotoBackupLedger::AssetState;
    constexpr auto maximumBytes = std::numeric_limits<std::int64_t>::max();
    PhotoBackupCoverage coverage;
    for (const auto& asset : assets) {
        // Media type 2 counts as video and every other value as a photo.
        bool isVideo = asset.mediaType == 2;
        auto found = records.find(asset.localIdentifier);
        const PhotoBackupLedger::AssetRecord* record = found == records.end() ? nullptr : &found->second;
        if (record && record->state == State::uploaded) {
            ++(isVideo ? coverage.backedUpVideoCount : coverage.backedUpPhotoCount);
            // Comparing with the room left avoids signed overflow: with 10 bytes of room, adding
            // 20 gives the maximum. Sizes of zero or less add nothing.
            if (record->uploadedBytes > 0)
                coverage.backedUpBytes = record->uploadedBytes > maximumBytes - coverage.backedUpBytes
                                             ? maximumBytes
                                             : coverage.backedUpBytes + record->uploadedBytes;
        }
        // This test must stay below the backed-up tallies, which ignore the selection.
        if (!(isVideo ? includeVideos : includePhotos))
            continue;
        ++coverage.includedCount;
        if (!record || record->state != State::uploaded)
            ++coverage.remainingCount;
        // A failed asset is counted as remaining as well, so the two counters overlap.
        if (record && record->state == State::failed)
            ++coverage.failedCount;
    }
    return coverage;
}

}
