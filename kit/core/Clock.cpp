/*
 * Supplies time and sleeping through a replaceable clock. Clock::current() gives the installed
 * clock, or realClock when none is installed, and sleepFor() goes through it.
 */
#include "kit/core/Clock.h"

#include "kit/core/Cancellation.h"

#include <boost/asio/basic_waitable_timer.hpp>

#include <atomic>
#include <ctime>

namespace tovrin {

ContinuousClock::time_point ContinuousClock::now() noexcept
{
    timespec spec{};
    // CLOCK_BOOTTIME keeps counting during system suspend and ignores changes to the wall clock,
    // unlike the system_clock used for millisecondsSince1970().
    clock_gettime(CLOCK_BOOTTIME, &spec);
    return time_point(std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec));
}

namespace {

class RealClock final : public Clock {
public:
    Instant now() const override { return ContinuousClock::now(); }

    std::int64_t millisecondsSince1970() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    asio::awaitable<void> sleep(Duration duration) override
    {
        asio::basic_waitable_timer<ContinuousClock> timer(co_await asio::this_coro::executor);
        timer.expires_after(duration);
        co_await cancellable(timer.async_wait(asio::use_awaitable));
    }
};

RealClock realClock;
std::atomic<Clock*> installed{nullptr};

}

Clock& Clock::current()
{
    Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : realClock;
}

void Clock::install(Clock* clock)
{
    // Only the pointer is stored, so the clock must outlive its use; null restores realClock.
    // Release pairs with the acquire in current(), making the clock's prior setup visible to other
    // threads.
    installed.store(clock, std::memory_order_release);
}

asio::awaitable<void> sleepFor(Duration duration)
{
    // The clock is chosen when sleepFor() is called, not when its result is awaited.
    return Clock::current().sleep(duration);
}

}
