/*
 * Swaps in a scripted store and finally a new in-memory one, not the store found before, so
 * lifetimes must not nest: the inner one's end would disconnect the outer one's store.
 */
#include "tests/support/ScriptedKeychain.h"

#include "platform/security/InMemoryGenericPasswordStore.h"
#include "platform/security/SystemKeychain.h"

#include <atomic>

namespace tovrin::testing {

ScriptedKeychain::ScriptedKeychain() : store_(std::make_shared<ScriptedGenericPasswordStore>())
{
    platform::security::replaceSystemKeychain(store_);
}

ScriptedKeychain::~ScriptedKeychain()
{
    platform::security::replaceSystemKeychain(std::make_shared<platform::security::InMemoryGenericPasswordStore>());
}

std::string ScriptedKeychain::uniqueDeviceId()
{
    // Atomic, so callers on different threads get different numbers; the first id is
    // test-device-1.
    static std::atomic<int> counter = 0;
    return "test-device-" + std::to_string(++counter);
}

}
