#include "tests/support/ScriptedGenericPasswordStore.h"

namespace tovrin::testing {

using namespace platform::security;

std::optional<OSStatus> ScriptedGenericPasswordStore::begin(ItemCall call)
{
    std::function<void(InMemoryGenericPasswordStore&)> change;
    std::optional<OSStatus> answer;
    {
        std::lock_guard lock(mutex_);
        auto operation = call.operation;
        calls_.push_back(std::move(call));
        if (auto& queued = changes_[operation]; !queued.empty()) {
            change = std::move(queued.front());
            queued.pop_front();
        }
        if (auto& queued = answers_[operation]; !queued.empty()) {
            answer = queued.front();
            queued.pop_front();
        }
    }
    if (change)
        change(items_);
    return answer;
}

OSStatus ScriptedGenericPasswordStore::addItem(const ItemQuery& query, const Bytes& data, Accessibility accessibility)
{
    if (auto answer = begin({ItemOperation::add, query, data, accessibility}))
        return *answer;
    return items_.addItem(query, data, accessibility);
}

OSStatus ScriptedGenericPasswordStore::updateItem(const ItemQuery& query, const ItemUpdate& update)
{
    if (auto answer = begin({ItemOperation::update, query, update.data, update.accessibility}))
        return *answer;
    return items_.updateItem(query, update);
}

ItemMatch ScriptedGenericPasswordStore::copyMatching(const ItemQuery& query)
{
    if (auto answer = begin({ItemOperation::copyMatching, query, std::nullopt, std::nullopt}))
        return {*answer, std::nullopt};
    return items_.copyMatching(query);
}

OSStatus ScriptedGenericPasswordStore::deleteItem(const ItemQuery& query)
{
    if (auto answer = begin({ItemOperation::remove, query, std::nullopt, std::nullopt}))
        return *answer;
    return items_.deleteItem(query);
}

void ScriptedGenericPasswordStore::answerNext(ItemOperation operation, OSStatus status)
{
    std::lock_guard lock(mutex_);
    answers_[operation].push_back(status);
}

void ScriptedGenericPasswordStore::beforeNext(ItemOperation operation, std::function<void(InMemoryGenericPasswordStore&)> change)
{
    std::lock_guard lock(mutex_);
    changes_[operation].push_back(std::move(change));
}

std::vector<ItemCall> ScriptedGenericPasswordStore::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

}
