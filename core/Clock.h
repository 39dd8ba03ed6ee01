#pragma once

#include "core/Asio.h"

#include <chrono>
#include <cstdint>

namespace tovrin {

// A clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME), for instants that are
// compared across a suspend.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

using Duration = ContinuousClock::duration;
using Instant = ContinuousClock::time_point;

// The one source of time: every delay and every "now" goes through the current clock, so tests
// can install a manual clock and pass long waits instantly.
class Clock {
public:
    virtual ~Clock() = default;

    virtual Instant now() const = 0;
    virtual std::int64_t millisecondsSince1970() const = 0;

    // Suspends the current task; throws CancellationError when the task is or becomes cancelled.
    virtual asio::awaitable<void> sleep(Duration duration) = 0;

    static Clock& current();
    // Makes `clock` the current one until it is replaced; nullptr restores the real clock.
    static void install(Clock* clock);
};

asio::awaitable<void> sleepFor(Duration duration);

}
