/*
 * Builds one shared logger on the first call, thread-safely, and hands out the same one from then
 * on.
 */
#include "platform/security/KeychainLogger.h"

#include "platform/bundle/Bundle.h"

namespace tovrin::platform::security {

const log::Logger& keychainLogger()
{
    static const log::Logger logger = [] {
        const std::string& identifier = bundle::Bundle::main().identifier;
        return log::Logger(identifier.empty() ? "com.tovrin.app" : identifier, "Keychain");
    }();
    return logger;
}

}
