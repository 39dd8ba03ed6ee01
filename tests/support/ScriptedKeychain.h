#pragma once

#include "tests/support/ScriptedGenericPasswordStore.h"

#include <memory>
#include <string>

namespace tovrin::testing {

// Makes a fresh scripted store the system keychain for its lifetime; afterwards an empty
// in-memory store, so no test ever reaches the user's real keychain.
class ScriptedKeychain {
public:
    ScriptedKeychain();
    ~ScriptedKeychain();
    ScriptedKeychain(const ScriptedKeychain&) = delete;
    ScriptedKeychain& operator=(const ScriptedKeychain&) = delete;

    ScriptedGenericPasswordStore& store() { return *store_; }

    // A device id no other test of this process uses: the Keychain's session cache lives as
    // long as the process.
    static std::string uniqueDeviceId();

private:
    std::shared_ptr<ScriptedGenericPasswordStore> store_;
};

}
