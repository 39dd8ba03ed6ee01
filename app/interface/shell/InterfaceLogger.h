#pragma once

#include "platform/log/Logger.h"

namespace tovrin::interface {

// The log of the application's entry, tray icon and panel.
const platform::log::Logger& interfaceLogger();

}
