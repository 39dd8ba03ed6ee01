#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

// One asset of the photo library as the client lists it; media type 2 is a video, anything
// else a photo.
struct PhotoBackupLibraryAsset {
    std::string localIdentifier;
    std::int64_t mediaType;
    friend bool operator==(const PhotoBackupLibraryAsset&, const PhotoBackupLibraryAsset&) = default;
};

}
