#pragma once

#include "platform/security/GenericPasswordStore.h"
#include "platform/security/InMemoryGenericPasswordStore.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tovrin::testing {

enum class ItemOperation { add, update, copyMatching, remove };

// One call the store received, with what it was given.
struct ItemCall {
    ItemOperation operation;
    platform::security::ItemQuery query;
    std::optional<platform::security::Bytes> data;
    std::optional<platform::security::Accessibility> accessibility;
};

// An item store for tests: real items in memory, answers scripted per call, changes made by
// "another writer" between two calls, and a record of every call.
class ScriptedGenericPasswordStore final : public platform::security::GenericPasswordStore {
public:
    using OSStatus = platform::security::OSStatus;

    platform::security::OSStatus addItem(const platform::security::ItemQuery& query, const platform::security::Bytes& data,
                                         platform::security::Accessibility accessibility) override;
    platform::security::OSStatus updateItem(const platform::security::ItemQuery& query,
                                            const platform::security::ItemUpdate& update) override;
    platform::security::ItemMatch copyMatching(const platform::security::ItemQuery& query) override;
    platform::security::OSStatus deleteItem(const platform::security::ItemQuery& query) override;

    // The next call of `operation` answers `status` and leaves the items alone; a scripted
    // errSecSuccess for copyMatching answers without data.
    void answerNext(ItemOperation operation, OSStatus status);
    // Runs `change` on the items right before the next call of `operation`.
    void beforeNext(ItemOperation operation, std::function<void(platform::security::InMemoryGenericPasswordStore&)> change);

    platform::security::InMemoryGenericPasswordStore& items() { return items_; }
    std::vector<ItemCall> calls() const;

private:
    // Records the call and runs its scripted change; the scripted answer when there is one.
    std::optional<OSStatus> begin(ItemCall call);

    platform::security::InMemoryGenericPasswordStore items_;
    mutable std::mutex mutex_;
    std::vector<ItemCall> calls_;
    std::map<ItemOperation, std::deque<OSStatus>> answers_;
    std::map<ItemOperation, std::deque<std::function<void(platform::security::InMemoryGenericPasswordStore&)>>> changes_;
};

}
