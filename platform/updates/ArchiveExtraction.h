#pragma once

#include "platform/updates/UpdaterError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <system_error>

namespace tovrin::platform::updates {

// The version could not be written where it goes: the disk is full or failed the write. Nothing
// is wrong with the archive, so it stays worth another try.
class ExtractionWriteError : public UpdaterError {
public:
    explicit ExtractionWriteError(std::error_code error);
};

// Bounds that a genuine update stays far below; an archive beyond them is refused unwritten.
struct ExtractionLimits {
    std::uint64_t totalSize = 1024ull * 1024 * 1024;
    std::size_t entries = 10'000;
};

// Extracts `archive` into `staging`, made afresh. Only regular files, folders and symbolic
// links are accepted, each path made once and inside, each link's target leading inside even
// through the links before it; they are written without their owners. An archive with no entry
// is refused. Every entry is checked before anything is written, and everything written is
// synced to disk (each file and folder) before this returns; on any refusal or failure
// `staging` is removed and UpdaterError thrown, ExtractionWriteError when the failure is the
// disk's. `progress` gets bytes written / sum of entry sizes, from 0 to 1. Once `stop` is
// requested, the extraction ends at its next block: `staging` is removed and CancellationError
// thrown. Blocking: run it off the main loop.
void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                    const ExtractionLimits& limits, const std::function<void(double)>& progress,
                    std::stop_token stop = {});

}
