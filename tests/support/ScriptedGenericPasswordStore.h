#pragma once

#include "core/Clock.h"
#include "platform/security/GenericPasswordItems.h"
#include "platform/security/GenericPasswordStore.h"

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
// "another writer" between two calls, and a record of every call. It answers at once unless
// told to answer late.
class ScriptedGenericPasswordStore final : public platform::security::GenericPasswordStore {
public:
    using OSStatus = platform::security::OSStatus;
    using Items = platform::security::GenericPasswordItems;

    asio::awaitable<OSStatus> addItem(platform::security::ItemQuery query, platform::security::Bytes data,
                                      platform::security::Accessibility accessibility) override;
    asio::awaitable<OSStatus> updateItem(platform::security::ItemQuery query, platform::security::ItemUpdate update) override;
    asio::awaitable<platform::security::ItemMatch> copyMatching(platform::security::ItemQuery query) override;
    asio::awaitable<OSStatus> deleteItem(platform::security::ItemQuery query) override;

    // The next call of `operation` answers `status` and leaves the items alone; a scripted
    // errSecSuccess for copyMatching answers without data.
    void answerNext(ItemOperation operation, OSStatus status);
    // Runs `change` on the items right before the next call of `operation`.
    void beforeNext(ItemOperation operation, std::function<void(Items&)> change);
    // From now on every call is recorded at once but answers only after `delay` on the current
    // clock, as a keychain that is slow to answer. Unlike a real store's, that wait ends early,
    // with CancellationError, for a cancelled caller.
    void answerAfter(Duration delay);

    // The items themselves, changed at once and without a record.
    Items& items() { return items_; }
    std::vector<ItemCall> calls() const;

private:
    // Records the call and runs its scripted change; the scripted answer when there is one.
    std::optional<OSStatus> begin(ItemCall call);
    asio::awaitable<void> answerDelay() const;

    Items items_;
    mutable std::mutex mutex_;
    std::vector<ItemCall> calls_;
    std::map<ItemOperation, std::deque<OSStatus>> answers_;
    std::map<ItemOperation, std::deque<std::function<void(Items&)>>> changes_;
    Duration delay_{};
};

}
