/*
 * Answers item calls from real in-memory items unless a status was queued for that operation. Each
 * of the four operations goes through begin(), which records the call, runs a queued change and
 * takes a queued answer; it then waits in answerDelay() before it returns that answer or touches
 * the items. The mutex guards the record, the queues and the delay, not the items.
 */
#include "tests/support/ScriptedGenericPasswordStore.h"

namespace tovrin::testing {

using namespace platform::security;

std::optional<OSStatus> ScriptedGenericPasswordStore::begin(ItemCall call)
{
    std::function<void(Items&)> change;
    std::optional<OSStatus> answer;
    {
        std::lock_guard lock(mutex_);
        // Read before the move, since both queues are looked up by it afterwards.
        auto operation = call.operation;
        calls_.push_back(std::move(call));
        // Each operation has its own first-in, first-out queues: after two answerNext() calls for
        // add, the first two adds get those answers in order and the third reaches the items.
        if (auto& queued = changes_[operation]; !queued.empty()) {
            change = std::move(queued.front());
            queued.pop_front();
        }
        if (auto& queued = answers_[operation]; !queued.empty()) {
            answer = queued.front();
            queued.pop_front();
        }
    }
    // Run outside the lock, so the change may call back into this store. This call's answer is
    // already taken, so one queued here serves a later call.
    if (change)
        change(items_);
    return answer;
}

asio::awaitable<OSStatus> ScriptedGenericPasswordStore::addItem(ItemQuery query, Bytes data, Accessibility accessibility)
{
    auto answer = begin({ItemOperation::add, query, data, accessibility});
    co_await answerDelay();
    if (answer)
        co_return *answer;
    co_return items_.addItem(query, data, accessibility);
}

asio::awaitable<OSStatus> ScriptedGenericPasswordStore::updateItem(ItemQuery query, ItemUpdate update)
{
    auto answer = begin({ItemOperation::update, query, update.data, update.accessibility});
    co_await answerDelay();
    if (answer)
        co_return *answer;
    co_return items_.updateItem(query, update);
}

asio::awaitable<ItemMatch> ScriptedGenericPasswordStore::copyMatching(ItemQuery query)
{
    auto answer = begin({ItemOperation::copyMatching, query, std::nullopt, std::nullopt});
    co_await answerDelay();
    if (answer)
        co_return ItemMatch{*answer, std::nullopt};
    co_return items_.copyMatching(query);
}

asio::awaitable<OSStatus> ScriptedGenericPasswordStore::deleteItem(ItemQuery query)
{
    auto answer = begin({ItemOperation::remove, query, std::nullopt, std::nullopt});
    co_await answerDelay();
    if (answer)
        co_return *answer;
    co_return items_.deleteItem(query);
}

asio::awaitable<void> ScriptedGenericPasswordStore::answerDelay() const
{
    Duration delay;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the lock is not held during the wait; a later answerAfter() does not
        // alter a wait already begun.
        delay = delay_;
    }
    if (delay > Duration::zero())
        co_await sleepFor(delay);
}

void ScriptedGenericPasswordStore::answerAfter(Duration delay)
{
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void ScriptedGenericPasswordStore::answerNext(ItemOperation operation, OSStatus status)
{
    std::lock_guard lock(mutex_);
    answers_[operation].push_back(status);
}

void ScriptedGenericPasswordStore::beforeNext(ItemOperation operation, std::function<void(Items&)> change)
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
