/*
 * Probes a device's addresses concurrently and files the answers by device and address. check()
 * starts a run whose coroutine fills a shared list; its completion copies that list into the
 * result map and reports the change. A generation counter, raised by each stop, ties a completion
 * to its own run.
 */
#include "app/interface/access/AccessAvailability.h"

#include "core/CancellationError.h"
#include "core/TaskGroup.h"

#include <memory>
#include <utility>

#include <QObject>

namespace tovrin::interface {

namespace {

using Answer = std::pair<std::string, bool>;

asio::awaitable<Answer> probeOne(AccessAvailability::Probe probe, std::string address, std::string deviceId)
{
    bool available = false;
    try {
        // The address is copied because the answer below still needs it; the id is not used again
        // and can be moved.
        available = co_await probe(address, std::move(deviceId));
    } catch (const CancellationError&) {
        // Swallowing this would turn a cancelled probe into an answer of "unavailable".
        throw;
    } catch (...) {
        // An address that cannot be checked is as good as one that does not answer.
    }
    co_return Answer{std::move(address), available};
}

// Collects the answers in the order they come.
asio::awaitable<void> probeAll(AccessAvailability::Probe probe, AccessAvailabilityContext context,
                               std::shared_ptr<std::vector<Answer>> answers)
{
    // The body borrows the context and the list by reference; both live in this coroutine's frame,
    // which waits here for the group.
    co_await withTaskGroup<Answer>([&](TaskGroup<Answer>& group) -> asio::awaitable<void> {
        for (const auto& address : context.addresses)
            group.addTask(probeOne(probe, address, context.deviceId));
        while (auto answer = co_await group.next())
            answers->push_back(std::move(*answer));
    });
}

}

AccessAvailability::AccessAvailability(StateBridge& bridge, std::function<void()> changed, Probe probe)
    : bridge_(bridge), changed_(std::move(changed)), probe_(std::move(probe)), receiver_(std::make_unique<QObject>())
{
}

AccessAvailability::~AccessAvailability()
{
    running_.cancel();
}

void AccessAvailability::check(const AccessAvailabilityContext& context)
{
    if (checked_ == context)
        return;
    // Must come before checked_ is set and the generation is captured, because it clears the one
    // and raises the other.
    stop();
    checked_ = context;
    // The context is already remembered, so repeating it does nothing; once the device is saved
    // the context differs and a check starts.
    if (!context.saved)
        return;
    auto answers = std::make_shared<std::vector<Answer>>();
    running_ = bridge_.run(
        receiver_.get(),
        [probe = probe_, context, answers](std::shared_ptr<AppState>) { return probeAll(probe, context, answers); },
        [this, generation = generation_, deviceId = context.deviceId, answers](std::exception_ptr failure) {
            // The first check captures generation 1. If another context replaces it, the counter
            // is 2, and the first run's late answers are dropped here.
            if (failure || generation != generation_)
                return;
            running_ = {};
            for (const auto& [address, available] : *answers)
                results_[{deviceId, address}] = available;
            changed_();
        });
}

void AccessAvailability::stop()
{
    running_.cancel();
    ++generation_;
    // Otherwise the next check() with the same context would return early.
    checked_.reset();
}

// Empty means that no answer was ever written, unlike false, which is an answer.
std::optional<bool> AccessAvailability::result(const AccessEndpointKey& key) const
{
    const auto found = results_.find(key);
    if (found == results_.end())
        return std::nullopt;
    return found->second;
}

}
