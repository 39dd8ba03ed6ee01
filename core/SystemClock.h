#pragma once

#include "core/Clock.h"

#include <memory>

namespace tovrin {

// The machine's clock: the continuous clock for instants and waits, the wall clock for
// timestamps. A wait ends once its deadline on the continuous clock has passed, so the time the
// machine slept counts towards it.
class SystemClock final : public Clock {
public:
    // Where the waits get their time: the continuous clock now, and an alarm for an instant on it.
    class Source {
    public:
        virtual ~Source() = default;
        virtual Instant now() const = 0;
        // A file descriptor, the caller's to close, that becomes readable once `deadline` has
        // passed, suspend included.
        virtual int alarmAt(Instant deadline) = 0;
    };

    // Waits on CLOCK_BOOTTIME.
    SystemClock();
    explicit SystemClock(std::shared_ptr<Source> source);

    Instant now() const override;
    std::int64_t millisecondsSince1970() const override;
    asio::awaitable<void> sleep(Duration duration) override;

private:
    std::shared_ptr<Source> source_;
};

}
