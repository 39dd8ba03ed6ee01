#include "app/state/AppStateLogger.h"

namespace tovrin {

const platform::log::Logger& appStateLogger()
{
    static const platform::log::Logger logger("com.tovrin.mac", "AppState");
    return logger;
}

}
