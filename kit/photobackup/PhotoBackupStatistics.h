#pragma once

#include "core/JsonForward.h"

#include <cstdint>

namespace tovrin {

// The counters of a device's backup, as a snapshot carries them.
struct PhotoBackupStatistics {
    std::int64_t queuedCount = 0;
    std::int64_t preparedCount = 0;
    std::int64_t uploadedPhotoCount = 0;
    std::int64_t uploadedVideoCount = 0;
    std::int64_t failedCount = 0;
    std::int64_t uploadedBytes = 0;

    std::int64_t uploadedCount() const { return uploadedPhotoCount + uploadedVideoCount; }
    // The included assets not yet uploaded, never below 0.
    std::int64_t remainingCount(std::int64_t photoCount, std::int64_t videoCount, bool includePhotos,
                                bool includeVideos) const;

    static PhotoBackupStatistics fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const PhotoBackupStatistics&, const PhotoBackupStatistics&) = default;
};

}
