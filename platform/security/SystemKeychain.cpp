#include "platform/security/SystemKeychain.h"

#include "platform/security/InMemoryGenericPasswordStore.h"
#include "platform/security/KeychainLogger.h"
#include "platform/security/SecretServiceStore.h"

#include <mutex>

namespace tovrin::platform::security {

namespace {

std::mutex storeMutex;
std::shared_ptr<GenericPasswordStore> chosenStore;

std::shared_ptr<GenericPasswordStore> chooseStore()
{
    if (auto secretService = SecretServiceStore::open()) {
        keychainLogger().info("Secrets are kept by the Secret Service");
        return secretService;
    }
    keychainLogger().error("No Secret Service answers: logins are kept in memory until the app quits");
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
