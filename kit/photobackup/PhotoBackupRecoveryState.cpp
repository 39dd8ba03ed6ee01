/*
 * Derives the recovery flags from a snapshot, moves them on transfer and probe results, and maps
 * them back to a phase and an issue. A probe starts with beginStorageProbe, which needs both a
 * pause and a requested retry. applyStorageProbe and endStorageProbe then do nothing unless a
 * probe is under way.
 */
#include "kit/photobackup/PhotoBackupRecoveryState.h"

#include "kit/photobackup/PhotoBackupSnapshot.h"

namespace tovrin {

PhotoBackupRecoveryState PhotoBackupRecoveryState::fromSnapshot(const PhotoBackupSnapshot& snapshot,
                                                                const std::string& sourceId, bool retryRequested)
{
    if (snapshot.sourceId != sourceId)
        return {};
    auto phase = snapshot.phase;
    bool insufficientStorage = snapshot.issue == PhotoBackupIssue::insufficientStorage;
    bool probingPhase = phase == PhotoBackupPhase::waitingForTovrin || phase == PhotoBackupPhase::checkingStorage;
    PhotoBackupRecoveryState state;
    // For waitingForTovrin with insufficientStorage, a requested retry gives probing and
    // connectivityRecovering with no pause; without the request the same snapshot gives
    // storagePaused alone.
    if (retryRequested && (insufficientStorage || probingPhase)) {
        state.storageRetryRequested = true;
        state.storageProbing = probingPhase;
    }
    state.storagePaused = insufficientStorage && !state.storageProbing;
    state.connectivityRecovering = phase == PhotoBackupPhase::waitingForTovrin && !state.storagePaused;
    return state;
}

PhotoBackupPhase PhotoBackupRecoveryState::phase() const
{
    if (storagePaused)
        return PhotoBackupPhase::needsAttention;
    if (connectivityRecovering)
        return PhotoBackupPhase::waitingForTovrin;
    if (storageProbing)
        return PhotoBackupPhase::checkingStorage;
    return PhotoBackupPhase::waiting;
}

std::optional<PhotoBackupIssue> PhotoBackupRecoveryState::issue() const
{
    // A probe that lost its connection has both flags set; it then reports no issue, and phase()
    // answers waitingForTovrin rather than checkingStorage.
    if (connectivityRecovering)
        return std::nullopt;
    if (storagePaused || storageProbing)
        return PhotoBackupIssue::insufficientStorage;
    return std::nullopt;
}

void PhotoBackupRecoveryState::noteTransferResult(bool insufficientStorage, bool connectivityFailure, bool succeeded)
{
    // Full storage outweighs the other two inputs. A success ends only the connection recovery and
    // leaves storagePaused as it is.
    if (insufficientStorage) {
        storagePaused = true;
        connectivityRecovering = false;
    } else if (connectivityFailure) {
        connectivityRecovering = true;
    } else if (succeeded) {
        connectivityRecovering = false;
    }
}

void PhotoBackupRecoveryState::applyStorageProbe(PhotoBackupStorageProbeOutcome outcome)
{
    if (!storageProbing)
        return;
    switch (outcome) {
    case PhotoBackupStorageProbeOutcome::connectivityFailure:
        // The probe stays open with its retry request, so a later outcome can still be applied.
        connectivityRecovering = true;
        break;
    case PhotoBackupStorageProbeOutcome::insufficientStorage:
        *this = {};
        // The reset also drops the retry request, so beginStorageProbe does nothing until a new
        // one is made.
        storagePaused = true;
        break;
    case PhotoBackupStorageProbeOutcome::succeeded:
    case PhotoBackupStorageProbeOutcome::permanentFailure:
        *this = {};
        break;
    }
}

void PhotoBackupRecoveryState::beginStorageProbe()
{
    if (!(storagePaused && storageRetryRequested))
        return;
    storageProbing = true;
    storagePaused = false;
    connectivityRecovering = false;
}

void PhotoBackupRecoveryState::endStorageProbe()
{
    if (storageProbing)
        *this = {};
}

}
