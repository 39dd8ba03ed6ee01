#pragma once

#include "kit/photobackup/PhotoBackupIssue.h"
#include "kit/photobackup/PhotoBackupPhase.h"
#include "kit/photobackup/PhotoBackupStorageProbeOutcome.h"

#include <string>

namespace tovrin {

struct PhotoBackupSnapshot;

// How a backup recovers from a full device or a lost connection; all false is neutral.
struct PhotoBackupRecoveryState {
    bool storageRetryRequested = false;
    bool storageProbing = false;
    bool storagePaused = false;
    bool connectivityRecovering = false;

    // The state a stored snapshot of the same source stands for; neutral for another source.
    static PhotoBackupRecoveryState fromSnapshot(const PhotoBackupSnapshot& snapshot, const std::string& sourceId,
                                                 bool retryRequested);

    PhotoBackupPhase phase() const;
    std::optional<PhotoBackupIssue> issue() const;

    void noteTransferResult(bool insufficientStorage, bool connectivityFailure, bool succeeded);
    void applyStorageProbe(PhotoBackupStorageProbeOutcome outcome);
    void beginStorageProbe();
    void endStorageProbe();
    void clearConnectivityRecovery() { connectivityRecovering = false; }

    friend bool operator==(const PhotoBackupRecoveryState&, const PhotoBackupRecoveryState&) = default;
};

}
