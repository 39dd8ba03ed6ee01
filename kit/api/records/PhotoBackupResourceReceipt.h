#pragma once

#include "core/JsonForward.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovrin::Tovrind {

// One resource asked about in photos.confirmedBackupResources.
struct PhotoBackupResourceQuery {
    std::string resourceKey;
    std::string fileExtension;

    json::Json toJson() const;
    bool operator==(const PhotoBackupResourceQuery&) const = default;
};

// The body of photos.confirmedBackupResources.
struct PhotoBackupResourceReceiptInput {
    std::string sourceId;
    std::vector<PhotoBackupResourceQuery> resources;

    json::Json toJson() const;
};

// How many bytes the device holds for one resource.
struct PhotoBackupResourceReceipt {
    std::string resourceKey;
    std::int64_t bytes = 0;

    static PhotoBackupResourceReceipt fromJson(const json::Json& object);
    bool operator==(const PhotoBackupResourceReceipt&) const = default;
};

}
