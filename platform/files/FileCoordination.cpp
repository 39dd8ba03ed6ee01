/*
 * Turns a file path into the path of its sidecar and holds a lock on that sidecar: exclusive for
 * writing, shared for reading.
 */
#include "platform/files/FileCoordination.h"

namespace tovrin::platform::files {

std::filesystem::path FileCoordination::lockPath(const std::filesystem::path& file)
{
    // Appends to the name without replacing an extension: "a.json" gives "a.json.lock".
    std::filesystem::path lock = file;
    lock += ".lock";
    return lock;
}

FileCoordination::FileCoordination(const std::filesystem::path& file, Access access)
    : lock_(FileLock::wait(lockPath(file), access == Access::writing ? FileLock::Mode::exclusive : FileLock::Mode::shared))
{
}

}
