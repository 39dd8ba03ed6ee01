#pragma once

#include "platform/security/GenericPasswordItems.h"
#include "platform/security/GenericPasswordStore.h"

namespace tovrin::platform::security {

// Items kept in this process only: the store used when no secret service answers, so that a
// login lasts until the application quits and is never written to a file. It answers at once.
class InMemoryGenericPasswordStore final : public GenericPasswordStore {
public:
    asio::awaitable<OSStatus> addItem(ItemQuery query, Bytes data, Accessibility accessibility) override;
    asio::awaitable<OSStatus> updateItem(ItemQuery query, ItemUpdate update) override;
    asio::awaitable<ItemMatch> copyMatching(ItemQuery query) override;
    asio::awaitable<OSStatus> deleteItem(ItemQuery query) override;

private:
    GenericPasswordItems items_;
};

}
