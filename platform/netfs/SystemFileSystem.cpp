#include "platform/netfs/SystemFileSystem.h"

#include "platform/netfs/GvfsFileSystem.h"

#include <mutex>
#include <utility>

namespace tovrin::platform::netfs {

namespace {

std::mutex fileSystemMutex;
std::shared_ptr<NetworkFileSystem> chosenFileSystem;

}

std::shared_ptr<NetworkFileSystem> systemFileSystem()
{
    std::lock_guard lock(fileSystemMutex);
    if (!chosenFileSystem)
        chosenFileSystem = std::make_shared<GvfsFileSystem>();
    return chosenFileSystem;
}

void replaceSystemFileSystem(std::shared_ptr<NetworkFileSystem> fileSystem)
{
    // Let go of outside the lock: the real one stops its thread as it goes.
    std::shared_ptr<NetworkFileSystem> previous;
    std::lock_guard lock(fileSystemMutex);
    previous = std::exchange(chosenFileSystem, std::move(fileSystem));
}

}
