/*
 * Wraps the locked in-process map in the coroutine interface, finishing without suspending for any
 * outside answer.
 */
#include "platform/security/InMemoryGenericPasswordStore.h"

namespace tovrin::platform::security {

asio::awaitable<OSStatus> InMemoryGenericPasswordStore::addItem(ItemQuery query, Bytes data, Accessibility accessibility)
{
    // The query and data are held by value in the coroutine's frame, so they outlive the caller's
    // originals.
    co_return items_.addItem(query, data, accessibility);
}

asio::awaitable<OSStatus> InMemoryGenericPasswordStore::updateItem(ItemQuery query, ItemUpdate update)
{
    co_return items_.updateItem(query, update);
}

asio::awaitable<ItemMatch> InMemoryGenericPasswordStore::copyMatching(ItemQuery query)
{
    co_return items_.copyMatching(query);
}

asio::awaitable<OSStatus> InMemoryGenericPasswordStore::deleteItem(ItemQuery query)
{
    co_return items_.deleteItem(query);
}

}
