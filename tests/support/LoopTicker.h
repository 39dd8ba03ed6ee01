#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>

namespace tovrin::testing {

// Turns on a loop every `period` of real time and keeps the largest gap it saw between two of
// its turns: a loop that something blocks shows a gap as long as the block. Time the loop's
// thread spent waiting for a processor on a busy machine does not count. Made on the thread that
// runs the loop; stops when destroyed, and the loop must outlive it.
class LoopTicker {
public:
    explicit LoopTicker(boost::asio::io_context& loop, std::chrono::milliseconds period = std::chrono::milliseconds(10));
    ~LoopTicker();
    LoopTicker(const LoopTicker&) = delete;
    LoopTicker& operator=(const LoopTicker&) = delete;

    // The largest gap so far, the one since its last turn included.
    std::chrono::milliseconds largestGap() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}
