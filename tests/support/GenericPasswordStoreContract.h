#pragma once

#include "platform/security/GenericPasswordStore.h"

namespace tovrin::testing {

// What every item store must do, checked with gtest expectations on an empty `store`: adds,
// duplicates, updates, reads and deletes, binary data, and items told apart by access group.
asio::awaitable<void> expectGenericPasswordStoreContract(platform::security::GenericPasswordStore& store);

}
