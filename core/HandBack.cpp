#include "core/HandBack.h"

#include <mutex>
#include <vector>

namespace tovrin::detail {

// The waiters parked with one context. Shared with every waiter, so a waiter that outlives its
// context can still take itself off.
struct ParkedWaiter::Registry {
    // Takes every waiter off and refuses later ones; answers those that are still owned.
    std::vector<std::shared_ptr<ParkedWaiter>> abandonAll()
    {
        std::vector<std::shared_ptr<ParkedWaiter>> pending;
        std::lock_guard lock(mutex);
        abandoned = true;
        for (ParkedWaiter* waiter = std::exchange(first, nullptr); waiter; waiter = std::exchange(waiter->next_, nullptr)) {
            waiter->previous_ = nullptr;
            waiter->parked_ = false;
            // One whose last owner is gone is listed until its destructor has unparked it.
            if (auto alive = waiter->weak_from_this().lock())
                pending.push_back(std::move(alive));
        }
        return pending;
    }

    std::mutex mutex;
    bool abandoned = false;
    ParkedWaiter* first = nullptr;
};

namespace {

class ParkedWaiters final : public asio::execution_context::service {
public:
    static asio::execution_context::id id;

    explicit ParkedWaiters(asio::execution_context& context)
        : service(context), registry(std::make_shared<ParkedWaiter::Registry>())
    {
    }

    const std::shared_ptr<ParkedWaiter::Registry> registry;

private:
    void shutdown() override
    {
        // Held here until every handler is gone: destroying one may release other waiters.
        auto pending = registry->abandonAll();
        for (auto& waiter : pending)
            waiter->abandon();
    }
};

asio::execution_context::id ParkedWaiters::id;

}

ParkedWaiter::ParkedWaiter(asio::execution_context& context)
    : registry_(asio::use_service<ParkedWaiters>(context).registry)
{
}

ParkedWaiter::~ParkedWaiter()
{
    unpark();
}

void ParkedWaiter::park()
{
    std::lock_guard lock(registry_->mutex);
    if (registry_->abandoned)
        return;
    next_ = std::exchange(registry_->first, this);
    if (next_)
        next_->previous_ = this;
    parked_ = true;
}

bool ParkedWaiter::unpark()
{
    std::lock_guard lock(registry_->mutex);
    if (!std::exchange(parked_, false))
        return false;
    (previous_ ? previous_->next_ : registry_->first) = next_;
    if (next_)
        next_->previous_ = previous_;
    previous_ = next_ = nullptr;
    return true;
}

}
