/*
 * Works out how many included assets are left, and converts the counters to and from JSON with
 * every key required.
 */
#include "kit/photobackup/PhotoBackupStatistics.h"

#include "core/Json.h"

#include <algorithm>

namespace tovrin {

std::int64_t PhotoBackupStatistics::remainingCount(std::int64_t photoCount, std::int64_t videoCount,
                                                   bool includePhotos, bool includeVideos) const
{
    std::int64_t included = 0;
    std::int64_t uploaded = 0;
    if (includePhotos) {
        included += photoCount;
        uploaded += uploadedPhotoCount;
    }
    if (includeVideos) {
        included += videoCount;
        uploaded += uploadedVideoCount;
    }
    // With 10 photos, 4 of them uploaded, and 5 videos, 1 uploaded, both kinds give 15 - 5 = 10
    // and photos alone give 6. If 12 photos count as uploaded out of 10, -2 becomes 0.
    return std::max<std::int64_t>(0, included - uploaded);
}

PhotoBackupStatistics PhotoBackupStatistics::fromJson(const json::Json& object)
{
    using json::required;
    // Filled by position with values of one type, so a changed field order would compile and mix
    // up the counters.
    return PhotoBackupStatistics{
        required<std::int64_t>(object, "queuedCount"),        required<std::int64_t>(object, "preparedCount"),
        required<std::int64_t>(object, "uploadedPhotoCount"), required<std::int64_t>(object, "uploadedVideoCount"),
        required<std::int64_t>(object, "failedCount"),        required<std::int64_t>(object, "uploadedBytes"),
    };
}

json::Json PhotoBackupStatistics::toJson() const
{
    return {{"queuedCount", queuedCount},   {"preparedCount", preparedCount},
            {"uploadedPhotoCount", uploadedPhotoCount}, {"uploadedVideoCount", uploadedVideoCount},
            {"failedCount", failedCount},   {"uploadedBytes", uploadedBytes}};
}

}
