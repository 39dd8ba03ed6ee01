#include "kit/core/HandBack.h"

#include <unordered_map>
#include <vector>

namespace tovrin::detail {

// The waiters parked with one context. Shared with every waiter, so a waiter that outlives its
// context can still take itself off.
struct ParkedWaiter::Registry {
    std::mutex mutex;
    bool abandoned = false;
    std::unordered_map<ParkedWaiter*, std::weak_ptr<ParkedWaiter>> waiters;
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
        std::vector<std::shared_ptr<ParkedWaiter>> pending;
        {
            std::lock_guard lock(registry->mutex);
            registry->abandoned = true;
            for (auto& [waiter, weak] : registry->waiters)
                if (auto alive = weak.lock())
                    pending.push_back(std::move(alive));
            registry->waiters.clear();
        }
        // Held here until every handler is gone: destroying one may release other waiters.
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

void ParkedWaiter::park(const std::shared_ptr<ParkedWaiter>& self)
{
    std::lock_guard lock(registry_->mutex);
    if (!registry_->abandoned)
        registry_->waiters.emplace(this, self);
}

bool ParkedWaiter::unpark()
{
    std::lock_guard lock(registry_->mutex);
    return registry_->waiters.erase(this) > 0;
}

}
