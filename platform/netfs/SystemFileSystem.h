#pragma once

#include "platform/netfs/NetworkFileSystem.h"

#include <memory>

namespace tovrin::platform::netfs {

// The session's network file systems, made on first use: gvfs through GIO.
std::shared_ptr<NetworkFileSystem> systemFileSystem();

// Makes systemFileSystem() answer `fileSystem` from now on (tests use scripted ones); with
// nullptr the next use makes the real one again.
void replaceSystemFileSystem(std::shared_ptr<NetworkFileSystem> fileSystem);

}
