#include "platform/security/SystemKeychain.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Logger.h"
#include "platform/security/InMemoryGenericPasswordStore.h"

#include <mutex>

namespace tovrin::platform::security {

namespace {

std::mutex storeMutex;
std::shared_ptr<GenericPasswordStore> chosenStore;

std::shared_ptr<GenericPasswordStore> chooseStore()
{
    const std::string& identifier = bundle::Bundle::main().identifier;
    log::Logger(identifier.empty() ? "com.tovrin.app" : identifier, "Keychain")
        .error("No secret service is available: logins are kept in memory until the app quits");
    return std::make_shared<InMemoryGenericPasswordStore>();
}

}

std::shared_ptr<GenericPasswordStore> systemKeychain()
{
    std::lock_guard lock(storeMutex);
    if (!chosenStore)
        chosenStore = chooseStore();
    return chosenStore;
}

void replaceSystemKeychain(std::shared_ptr<GenericPasswordStore> store)
{
    std::lock_guard lock(storeMutex);
    chosenStore = std::move(store);
}

}
