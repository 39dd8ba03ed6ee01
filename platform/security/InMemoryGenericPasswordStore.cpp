#include "platform/security/InMemoryGenericPasswordStore.h"

namespace tovrin::platform::security {

InMemoryGenericPasswordStore::Key InMemoryGenericPasswordStore::keyOf(const ItemQuery& query)
{
    return {query.service, query.account, query.accessGroup};
}

OSStatus InMemoryGenericPasswordStore::addItem(const ItemQuery& query, const Bytes& data, Accessibility)
{
    std::lock_guard lock(mutex_);
    bool added = items_.try_emplace(keyOf(query), data).second;
    return added ? errSecSuccess : errSecDuplicateItem;
}

OSStatus InMemoryGenericPasswordStore::updateItem(const ItemQuery& query, const ItemUpdate& update)
{
    std::lock_guard lock(mutex_);
    auto found = items_.find(keyOf(query));
    if (found == items_.end())
        return errSecItemNotFound;
    found->second = update.data;
    return errSecSuccess;
}

ItemMatch InMemoryGenericPasswordStore::copyMatching(const ItemQuery& query)
{
    std::lock_guard lock(mutex_);
    auto found = items_.find(keyOf(query));
    if (found == items_.end())
        return {errSecItemNotFound, std::nullopt};
    return {errSecSuccess, found->second};
}

OSStatus InMemoryGenericPasswordStore::deleteItem(const ItemQuery& query)
{
    std::lock_guard lock(mutex_);
    return items_.erase(keyOf(query)) ? errSecSuccess : errSecItemNotFound;
}

}
