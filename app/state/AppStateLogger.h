#pragma once

#include "platform/log/Logger.h"

namespace tovrin {

// The log of the state object and everything it orchestrates.
const platform::log::Logger& appStateLogger();

}
