#pragma once

#include "platform/updates/InstallLock.h"

#include <chrono>
#include <memory>

namespace tovrin::platform::updates {

// The installation's lock once no other writer holds it, if that is within `limit`: a writer that
// was stopped or hangs must not keep the installation, and every Tovrin, waiting for good.
std::unique_ptr<InstallLock> installLockWithin(const InstallRoot& root, std::chrono::milliseconds limit);

}
