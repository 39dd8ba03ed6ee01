/*
 * Holds one shared logger, created on first use, and writes failures through it.
 */
#include "app/state/AppStateLogger.h"

#include "app/state/ErrorFields.h"

namespace tovrin {

const platform::log::Logger& appStateLogger()
{
    static const platform::log::Logger logger("com.tovrin.mac", "AppState");
    return logger;
}

void logFailure(std::string_view format, const std::string& subject, const std::exception_ptr& failure)
{
    const auto fields = errorFields(failure);
    // The format's placeholders must follow this order: subject, domain, code, description.
    appStateLogger().error(format, subject, fields.domain, fields.code, fields.description);
}

}
