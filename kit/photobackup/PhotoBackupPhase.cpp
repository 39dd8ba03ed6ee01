/*
 * Maps each backup phase to its raw string and back by scanning one shared table, so both
 * directions agree.
 */
#include "kit/photobackup/PhotoBackupPhase.h"

#include <array>
#include <utility>

namespace tovrin {

namespace {

// A new phase needs a row here and a larger array size; without a row it reads as an empty string
// and its string decodes to nullopt.
constexpr std::array<std::pair<PhotoBackupPhase, std::string_view>, 7> rawValues{{
    {PhotoBackupPhase::disabled, "disabled"},
    {PhotoBackupPhase::waiting, "waiting"},
    {PhotoBackupPhase::waitingForTovrin, "waitingForTovrin"},
    {PhotoBackupPhase::uploading, "uploading"},
    {PhotoBackupPhase::checkingStorage, "checkingStorage"},
    {PhotoBackupPhase::upToDate, "upToDate"},
    {PhotoBackupPhase::needsAttention, "needsAttention"},
}};

}

std::string_view rawValue(PhotoBackupPhase phase)
{
    for (const auto& [candidate, raw] : rawValues)
        if (candidate == phase)
            return raw;
    return {};
}

std::optional<PhotoBackupPhase> photoBackupPhase(std::string_view rawValue)
{
    for (const auto& [phase, raw] : rawValues)
        if (raw == rawValue)
            return phase;
    return std::nullopt;
}

}
