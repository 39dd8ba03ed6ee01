#include "core/DispatchQueue.h"

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace tovrin {

namespace {

// Blocking work (getaddrinfo, mounts, SQLite) waits more than it computes, so the pool is
// larger than the machine's cores. It is never destroyed: the end of the process must not join a
// worker that a hung keyring or file system holds, whose caller has long stopped waiting.
asio::thread_pool& workers()
{
    static auto& pool = *new asio::thread_pool(std::max(8u, 2 * std::thread::hardware_concurrency()));
    return pool;
}

}

// The order and exclusion of a queue. A serial queue's items run one at a time, in the order they
// were queued, on whichever thread holds the exclusion: a worker for queued items, the caller for
// a synchronous one. Whoever holds it runs the items before a synchronous caller's turn and then
// hands it over, so a synchronous call never waits for a free worker.
class DispatchQueue::Core : public std::enable_shared_from_this<DispatchQueue::Core> {
public:
    Core(std::string label, bool serial) : label(std::move(label)), serial_(serial) {}

    const std::string label;

    void submit(std::move_only_function<void()> work)
    {
        if (!serial_) {
            asio::post(workers(), [self = shared_from_this(), work = std::move(work)]() mutable { self->runReporting(work); });
            return;
        }
        std::lock_guard lock(mutex_);
        items_.push_back({std::move(work), nullptr});
        if (!held_)
            postDrain();
    }


    void runExclusively(const std::function<void()>& work)
    {
        if (!serial_) {
            work();
            return;
        }
        Turn mine;
        std::unique_lock lock(mutex_);
        items_.push_back({nullptr, &mine});
        while (!mine.granted) {
            if (held_) {
                changed_.wait(lock);
                continue;
            }
            held_ = true;
            runUntilTurn(lock, &mine);
        }
        lock.unlock();
        work();
        lock.lock();
        release();
    }

private:
    struct Turn {
        bool granted = false;
    };
    struct Item {
        std::move_only_function<void()> work;
        Turn* turn;
    };

    // Needs the exclusion: runs the queued items until it reaches a synchronous caller's turn and
    // grants it (to `stopAt` or another caller), or until nothing is left.
    void runUntilTurn(std::unique_lock<std::mutex>& lock, Turn* stopAt)
    {
        while (!items_.empty()) {
            Item item = std::move(items_.front());
            items_.pop_front();
            if (item.turn) {
                item.turn->granted = true;
                if (item.turn != stopAt)
                    changed_.notify_all();
                return;
            }
            lock.unlock();
            runReporting(item.work);
            item.work = nullptr;
            lock.lock();
        }
        held_ = false;
        changed_.notify_all();
    }

    // With the mutex held, gives up the exclusion after a synchronous call: straight to the next
    // caller in line, or to a worker for the queued items, which a waiting caller may take over.
    void release()
    {
        if (!items_.empty() && items_.front().turn) {
            items_.front().turn->granted = true;
            items_.pop_front();
            changed_.notify_all();
            return;
        }
        held_ = false;
        if (!items_.empty()) {
            postDrain();
            changed_.notify_all();
        }
    }

    void postDrain()
    {
        if (std::exchange(drainPosted_, true))
            return;
        asio::post(workers(), Drain{shared_from_this()});
    }

    // The worker's turn at the queued items. The items often hold what holds the queue, so when
    // the pool goes away without running this turn, the items go too.
    struct Drain {
        std::shared_ptr<Core> core;
        bool ran = false;

        Drain(std::shared_ptr<Core> core) : core(std::move(core)) {}
        Drain(Drain&&) noexcept = default;
        ~Drain()
        {
            if (core && !ran)
                core->discardQueued();
        }

        void operator()()
        {
            ran = true;
            std::unique_lock lock(core->mutex_);
            core->drainPosted_ = false;
            if (core->held_)
                return;
            core->held_ = true;
            core->runUntilTurn(lock, nullptr);
        }
    };

    void discardQueued()
    {
        std::deque<Item> discarded;
        {
            std::lock_guard lock(mutex_);
            for (auto& item : items_)
                if (!item.turn)
                    discarded.push_back(std::move(item));
            std::erase_if(items_, [](const Item& item) { return !item.turn; });
        }
        // Destroyed outside the lock: their captures may hold other queues' items.
    }

    void runReporting(std::move_only_function<void()>& work) noexcept
    {
        try {
            work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Work on %s failed: %s\n", label.c_str(), error.what());
        } catch (...) {
            std::fprintf(stderr, "Work on %s failed\n", label.c_str());
        }
    }

    const bool serial_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    bool held_ = false;
    bool drainPosted_ = false;
};

DispatchQueue::DispatchQueue(std::shared_ptr<Core> core) : core_(std::move(core)) {}

DispatchQueue DispatchQueue::serial(std::string label)
{
    return DispatchQueue(std::make_shared<Core>(std::move(label), true));
}

DispatchQueue DispatchQueue::concurrent(std::string label)
{
    return DispatchQueue(std::make_shared<Core>(std::move(label), false));
}

const std::string& DispatchQueue::label() const
{
    return core_->label;
}

void DispatchQueue::submit(std::move_only_function<void()> work) const
{
    core_->submit(std::move(work));
}

void DispatchQueue::runExclusively(const std::function<void()>& work) const
{
    core_->runExclusively(work);
}

}
