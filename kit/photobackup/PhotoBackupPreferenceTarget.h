#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin {

// The device and account that photos are backed up to.
struct PhotoBackupPreferenceTarget {
    std::string deviceId;
    std::string accountId;

    static PhotoBackupPreferenceTarget fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const PhotoBackupPreferenceTarget&, const PhotoBackupPreferenceTarget&) = default;
};

}
