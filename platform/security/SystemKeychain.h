#pragma once

#include "platform/security/GenericPasswordStore.h"

#include <memory>

namespace tovrin::platform::security {

// The store of the user's secrets, chosen on first use: the Secret Service when it answers,
// otherwise an in-memory store (logged once as an error), never a file.
std::shared_ptr<GenericPasswordStore> systemKeychain();

// Makes systemKeychain() answer `store` from now on (tests use scripted stores).
void replaceSystemKeychain(std::shared_ptr<GenericPasswordStore> store);

}
