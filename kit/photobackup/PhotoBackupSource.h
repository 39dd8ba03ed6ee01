#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin {

// A backup source registered on a device for one account; also the source of a photo-backup
// grant. Every key is required.
struct PhotoBackupSource {
    std::string id;
    std::string accountId;
    std::string name;

    static PhotoBackupSource fromJson(const json::Json& object);
    json::Json toJson() const;

    bool operator==(const PhotoBackupSource&) const = default;
};

}
