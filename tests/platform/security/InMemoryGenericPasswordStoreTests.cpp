/*
 * Runs the contract that the Secret Service store is also held to against a fresh in-memory store,
 * on a loop of its own.
 */
#include "platform/security/InMemoryGenericPasswordStore.h"

#include "tests/support/GenericPasswordStoreContract.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin::platform::security {
namespace {

TEST(InMemoryGenericPasswordStoreTest, KeepsItemsAsEveryStoreMust)
{
    InMemoryGenericPasswordStore store;
    testing::runOnOwnLoop(testing::expectGenericPasswordStoreContract(store));
}

}
}
