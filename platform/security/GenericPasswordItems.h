#pragma once

#include "platform/security/GenericPasswordStore.h"

#include <map>
#include <mutex>
#include <tuple>

namespace tovrin::platform::security {

// Generic-password items in a map, with the answers every store gives, at once. Accessibility
// means nothing for items that live no longer than the process, so it is not kept. Any thread
// may call.
class GenericPasswordItems {
public:
    OSStatus addItem(const ItemQuery& query, const Bytes& data, Accessibility accessibility);
    OSStatus updateItem(const ItemQuery& query, const ItemUpdate& update);
    ItemMatch copyMatching(const ItemQuery& query) const;
    OSStatus deleteItem(const ItemQuery& query);

private:
    using Key = std::tuple<std::string, std::string, std::optional<std::string>>;
    static Key keyOf(const ItemQuery& query);

    mutable std::mutex mutex_;
    std::map<Key, Bytes> items_;
};

}
