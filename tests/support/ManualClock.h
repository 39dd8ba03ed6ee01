#pragma once

#include "core/Clock.h"
#include "core/HandBack.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <map>
#include <mutex>

namespace tovrin::testing {

// A clock that only moves when the test says so. While it exists it is the current clock;
// advance() wakes the sleepers in deadline order and runs the loop until idle after each.
class ManualClock final : public Clock {
public:
    explicit ManualClock(asio::io_context& loop);
    ~ManualClock() override;

    Instant now() const override;
    std::int64_t millisecondsSince1970() const override;
    void setMillisecondsSince1970(std::int64_t milliseconds);

    asio::awaitable<void> sleep(Duration duration) override;

    void advance(Duration duration);
    std::size_t sleepers() const;

private:
    using Sleeper = HandBack<void(boost::system::error_code)>;
    using Key = std::pair<Instant, std::uint64_t>;

    void cancelSleeper(Key key);

    asio::io_context& loop_;
    mutable std::mutex mutex_;
    Instant now_{std::chrono::hours(1)};
    std::int64_t wallMilliseconds_ = 1'800'000'000'000;
    std::uint64_t nextSequence_ = 0;
    std::map<Key, Sleeper> sleepers_;
};

}
