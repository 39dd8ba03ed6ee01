#pragma once

#include "platform/log/Logger.h"

namespace tovrin::platform::security {

// The log of the secret stores: the application's subsystem, category "Keychain".
const log::Logger& keychainLogger();

}
