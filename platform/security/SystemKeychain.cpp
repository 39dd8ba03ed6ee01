/*
 * Chooses the process's secret store once and shares it. The mutex guards only the pointer and is
 * never held during the slow choice, which runs on a serial queue.
 */
#include "platform/security/SystemKeychain.h"

#include "core/DispatchQueue.h"
#include "platform/security/InMemoryGenericPasswordStore.h"
#include "platform/security/KeychainLogger.h"
#include "platform/security/SecretServiceStore.h"

#include <mutex>

namespace tovrin::platform::security {

namespace {

std::mutex storeMutex;
std::shared_ptr<GenericPasswordStore> chosenStore;

std::shared_ptr<GenericPasswordStore> currentStore()
{
    std::lock_guard lock(storeMutex);
    return chosenStore;
}

std::shared_ptr<GenericPasswordStore> chooseStore()
{
    if (auto secretService = SecretServiceStore::open()) {
        keychainLogger().info("Secrets are kept by the Secret Service");
        return secretService;
    }
    keychainLogger().error("No Secret Service answers: logins are kept in memory until the app quits");
    return std::make_shared<InMemoryGenericPasswordStore>();
}

// Choices run one at a time, so callers who arrive during the first one get what it chose.
const DispatchQueue& choosing()
{
    static const DispatchQueue queue = DispatchQueue::serial("com.tovrin.app.keychain-choice");
    return queue;
}

}

asio::awaitable<std::shared_ptr<GenericPasswordStore>> systemKeychain()
{
    if (auto store = currentStore())
        co_return store;
    co_return co_await choosing().run([] {
        // Looked at again because an earlier choice may have finished while this one was queued.
        if (auto store = currentStore())
            return store;
        auto chosen = chooseStore();
        std::lock_guard lock(storeMutex);
        // A store set by replaceSystemKeychain() during the choice wins, and everyone gets that
        // one.
        if (!chosenStore)
            chosenStore = std::move(chosen);
        return chosenStore;
    });
}

// Callers that already hold the previous store keep it alive and go on using it.
void replaceSystemKeychain(std::shared_ptr<GenericPasswordStore> store)
{
    std::lock_guard lock(storeMutex);
    chosenStore = std::move(store);
}

}
