#pragma once

#include "platform/security/GenericPasswordStore.h"

#include <memory>

namespace tovrin::platform::security {

// The store of the user's secrets, chosen on first use: the Secret Service when it answers,
// otherwise an in-memory store (logged once as an error), never a file. The first use asks the
// Secret Service off the caller's thread; later ones answer at once.
asio::awaitable<std::shared_ptr<GenericPasswordStore>> systemKeychain();

// Makes systemKeychain() answer `store` from now on (tests use scripted stores); with nullptr
// the next use chooses again.
void replaceSystemKeychain(std::shared_ptr<GenericPasswordStore> store);

}
