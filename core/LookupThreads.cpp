#include "core/LookupThreads.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tovrin {

namespace {

struct Lookup {
    std::weak_ptr<void> ticket;
    std::move_only_function<void()> work;
};

}

struct LookupThreads::Shared {
    const std::size_t threadCount;
    const std::string threadName;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Lookup> lookups;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool ending = false;

    // Each thread holds the shared state, so that one still in a lookup at the owner's end finds
    // it whole.
    static void serve(const std::shared_ptr<Shared>& shared)
    {
        pthread_setname_np(pthread_self(), shared->threadName.c_str());
        std::unique_lock lock(shared->mutex);
        for (;;) {
            ++shared->idle;
            shared->queued.wait(lock, [&] { return shared->ending || !shared->lookups.empty(); });
            --shared->idle;
            if (shared->lookups.empty())
                return;
            auto lookup = std::move(shared->lookups.front());
            shared->lookups.pop_front();
            if (lookup.ticket.expired())
                continue;
            lock.unlock();
            lookup.work();
            lookup = {};
            lock.lock();
        }
    }
};

LookupThreads::LookupThreads(std::size_t threadCount, std::string threadName)
    : shared_(std::make_shared<Shared>(std::max<std::size_t>(threadCount, 1), std::move(threadName)))
{
}

LookupThreads::~LookupThreads()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
        shared_->lookups.clear();
    }
    shared_->queued.notify_all();
}

LookupThreads& LookupThreads::nameLookups()
{
    static LookupThreads threads(8, "name-lookup");
    return threads;
}

std::shared_ptr<void> LookupThreads::run(std::move_only_function<void()> lookup)
{
    auto ticket = std::make_shared<int>(0);
    {
        std::lock_guard lock(shared_->mutex);
        // Abandoned lookups go at once, so that lookups that hang cannot pile up the queue.
        std::erase_if(shared_->lookups, [](const Lookup& waiting) { return waiting.ticket.expired(); });
        shared_->lookups.push_back({ticket, std::move(lookup)});
        // Threads start as lookups need them, and stay for the next.
        if (shared_->idle < shared_->lookups.size() && shared_->threads < shared_->threadCount) {
            try {
                std::thread([shared = shared_] { Shared::serve(shared); }).detach();
                ++shared_->threads;
            } catch (const std::system_error&) {
                // The threads there are serve the queue; with none, the caller's own time limit ends the wait.
            }
        }
    }
    shared_->queued.notify_one();
    return ticket;
}

}
