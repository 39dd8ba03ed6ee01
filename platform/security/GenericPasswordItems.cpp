/*
 * Keeps items in a map behind one mutex, and each operation takes the lock for its whole body, so
 * a lookup and the change after it cannot be split by another thread.
 */
#include "platform/security/GenericPasswordItems.h"

namespace tovrin::platform::security {

GenericPasswordItems::Key GenericPasswordItems::keyOf(const ItemQuery& query)
{
    // A missing access group and an empty one give different keys.
    return {query.service, query.account, query.accessGroup};
}

OSStatus GenericPasswordItems::addItem(const ItemQuery& query, const Bytes& data, Accessibility)
{
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing item's data untouched, so a duplicate add changes nothing.
    bool added = items_.try_emplace(keyOf(query), data).second;
    return added ? errSecSuccess : errSecDuplicateItem;
}

OSStatus GenericPasswordItems::updateItem(const ItemQuery& query, const ItemUpdate& update)
{
    std::lock_guard lock(mutex_);
    auto found = items_.find(keyOf(query));
    if (found == items_.end())
        return errSecItemNotFound;
    found->second = update.data;
    return errSecSuccess;
}

ItemMatch GenericPasswordItems::copyMatching(const ItemQuery& query) const
{
    std::lock_guard lock(mutex_);
    auto found = items_.find(keyOf(query));
    if (found == items_.end())
        return {errSecItemNotFound, std::nullopt};
    return {errSecSuccess, found->second};
}

OSStatus GenericPasswordItems::deleteItem(const ItemQuery& query)
{
    std::lock_guard lock(mutex_);
    // erase answers how many went, 0 or 1.
    return items_.erase(keyOf(query)) ? errSecSuccess : errSecItemNotFound;
}

}
