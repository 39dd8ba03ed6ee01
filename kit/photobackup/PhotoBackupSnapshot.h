#pragma once

#include "core/Date.h"
#include "core/JsonForward.h"
#include "kit/photobackup/PhotoBackupIssue.h"
#include "kit/photobackup/PhotoBackupPhase.h"
#include "kit/photobackup/PhotoBackupStatistics.h"

#include <optional>
#include <string>

namespace tovrin {

// The last known state of the backup, as the store keeps it; times in JSON are seconds since 2001.
struct PhotoBackupSnapshot {
    PhotoBackupPhase phase = PhotoBackupPhase::disabled;
    std::optional<PhotoBackupIssue> issue;
    std::optional<std::string> lastError;
    Date updatedAt;
    std::optional<std::string> sourceId;
    std::optional<PhotoBackupStatistics> statistics;

    // Backup off; its time is taken at the first use and then kept for the whole process.
    static const PhotoBackupSnapshot& disabled();

    static PhotoBackupSnapshot fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const PhotoBackupSnapshot&, const PhotoBackupSnapshot&) = default;
};

}
