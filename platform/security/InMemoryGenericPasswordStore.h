#pragma once

#include "platform/security/GenericPasswordStore.h"

#include <map>
#include <mutex>
#include <tuple>

namespace tovrin::platform::security {

// Items kept in this process only: the store used when no secret service answers, so that a
// login lasts until the application quits and is never written to a file. Accessibility means
// nothing for items that live no longer than the process, so it is not kept.
class InMemoryGenericPasswordStore final : public GenericPasswordStore {
public:
    OSStatus addItem(const ItemQuery& query, const Bytes& data, Accessibility accessibility) override;
    OSStatus updateItem(const ItemQuery& query, const ItemUpdate& update) override;
    ItemMatch copyMatching(const ItemQuery& query) override;
    OSStatus deleteItem(const ItemQuery& query) override;

private:
    using Key = std::tuple<std::string, std::string, std::optional<std::string>>;
    static Key keyOf(const ItemQuery& query);

    mutable std::mutex mutex_;
    std::map<Key, Bytes> items_;
};

}
