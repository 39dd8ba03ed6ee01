#pragma once

#include "core/JsonForward.h"

namespace tovrin {

// Which media one account of one device backs up, and whether the cellular network may carry
// the uploads. All false is the answer for an account nothing is stored for.
struct PhotoBackupPreference {
    bool includesPhotos = false;
    bool includesVideos = false;
    bool allowsCellular = false;

    bool includesAnyMedia() const { return includesPhotos || includesVideos; }

    static PhotoBackupPreference fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const PhotoBackupPreference&, const PhotoBackupPreference&) = default;
};

}
