/*
 * Gives the process one replaceable source of time, which falls back to the system clock while
 * none is installed.
 */
#include "core/Clock.h"

#include "core/SystemClock.h"

#include <atomic>
#include <ctime>

namespace tovrin {

ContinuousClock::time_point ContinuousClock::now() noexcept
{
    timespec spec{};
    clock_gettime(CLOCK_BOOTTIME, &spec);
    return time_point(std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec));
}

namespace {

// Not owned: an installed clock must outlive its use.
std::atomic<Clock*> installed{nullptr};

// Made on first use, so that no static initialiser can find it unmade.
Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

}

Clock& Clock::current()
{
    Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::install(Clock* clock)
{
    // Pairs with the acquire in current(), so a thread that sees the pointer also sees the clock
    // fully built.
    installed.store(clock, std::memory_order_release);
}

asio::awaitable<void> sleepFor(Duration duration)
{
    return Clock::current().sleep(duration);
}

}
