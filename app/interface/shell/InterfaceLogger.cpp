/*
 * Hands every caller the same logger.
 */
#include "app/interface/shell/InterfaceLogger.h"

namespace tovrin::interface {

const platform::log::Logger& interfaceLogger()
{
    // Built on first call; threads racing there wait for it.
    static const platform::log::Logger logger("com.tovrin.mac", "Interface");
    return logger;
}

}
