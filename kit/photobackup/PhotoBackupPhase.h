#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// Where a backup stands; stored and coded as its raw string.
enum class PhotoBackupPhase { disabled, waiting, waitingForTovrin, uploading, checkingStorage, upToDate, needsAttention };

std::string_view rawValue(PhotoBackupPhase phase);
std::optional<PhotoBackupPhase> photoBackupPhase(std::string_view rawValue);

}
