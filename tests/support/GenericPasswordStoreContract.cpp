/*
 * Takes one store through the whole life of an item, with expectations that do not stop at a
 * failure. The order matters: each block relies on what the earlier ones left in the store, which
 * starts empty and is empty again at the end if all of them hold.
 */
#include "tests/support/GenericPasswordStoreContract.h"

#include <gtest/gtest.h>

namespace tovrin::testing {

using namespace platform::security;

asio::awaitable<void> expectGenericPasswordStoreContract(GenericPasswordStore& store)
{
    const ItemQuery query{"com.tovrin.test", "device-1", std::nullopt};
    const ItemQuery otherAccount{"com.tovrin.test", "device-2", std::nullopt};
    const ItemQuery grouped{"com.tovrin.test", "device-1", "group.test"};
    // The zero byte and 0xff, which is never valid in UTF-8, would be cut off or altered by a
    // store that takes data for text.
    const Bytes first = {'{', 0x00, 0xff, '}'};
    const Bytes second = {0x30, 0x82};
    const auto accessibility = Accessibility::afterFirstUnlockThisDeviceOnly;

    EXPECT_EQ((co_await store.copyMatching(query)).status, errSecItemNotFound);
    // An update must not create the item, or the first add below would report a duplicate.
    EXPECT_EQ(co_await store.updateItem(query, {second, std::nullopt}), errSecItemNotFound);
    EXPECT_EQ(co_await store.deleteItem(query), errSecItemNotFound);

    EXPECT_EQ(co_await store.addItem(query, first, accessibility), errSecSuccess);
    EXPECT_EQ(co_await store.addItem(query, second, accessibility), errSecDuplicateItem);
    auto read = co_await store.copyMatching(query);
    EXPECT_EQ(read.status, errSecSuccess);
    EXPECT_EQ(read.data, first);
    EXPECT_EQ((co_await store.copyMatching(otherAccount)).status, errSecItemNotFound);
    EXPECT_EQ((co_await store.copyMatching(grouped)).status, errSecItemNotFound) << "an access group names another item";

    // Differs from the first item in the access group alone; reading both back shows that neither
    // replaced the other.
    EXPECT_EQ(co_await store.addItem(grouped, second, accessibility), errSecSuccess);
    EXPECT_EQ((co_await store.copyMatching(grouped)).data, second);
    EXPECT_EQ((co_await store.copyMatching(query)).data, first);

    EXPECT_EQ(co_await store.updateItem(query, {second, std::nullopt}), errSecSuccess);
    EXPECT_EQ((co_await store.copyMatching(query)).data, second);
    EXPECT_EQ(co_await store.updateItem(query, {Bytes{}, accessibility}), errSecSuccess);
    read = co_await store.copyMatching(query);
    EXPECT_EQ(read.status, errSecSuccess);
    EXPECT_EQ(read.data, Bytes{}) << "empty data is still data";

    // Deleting the ungrouped item must leave the grouped one in place.
    EXPECT_EQ(co_await store.deleteItem(query), errSecSuccess);
    EXPECT_EQ((co_await store.copyMatching(query)).status, errSecItemNotFound);
    EXPECT_EQ((co_await store.copyMatching(grouped)).status, errSecSuccess);
    EXPECT_EQ(co_await store.deleteItem(grouped), errSecSuccess);
    EXPECT_EQ(co_await store.deleteItem(grouped), errSecItemNotFound);
}

}
