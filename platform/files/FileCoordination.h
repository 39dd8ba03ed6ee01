#pragma once

#include "platform/files/FileLock.h"

#include <filesystem>

namespace tovrin::platform::files {

// Coordinated access to one file among processes: an advisory lock on a sidecar file
// ("<name>.lock" beside it), held for this object's lifetime. Readers share it; a writer has it
// alone. The lock lives on the sidecar, so an atomic rename of the file itself does not drop it.
class FileCoordination {
public:
    enum class Access { reading, writing };

    // Waits for the lock as long as another process holds it; throws
    // std::filesystem::filesystem_error when the sidecar cannot be opened or locked.
    FileCoordination(const std::filesystem::path& file, Access access);
    FileCoordination(const FileCoordination&) = delete;
    FileCoordination& operator=(const FileCoordination&) = delete;

    static std::filesystem::path lockPath(const std::filesystem::path& file);

private:
    FileLock lock_;
};

}
