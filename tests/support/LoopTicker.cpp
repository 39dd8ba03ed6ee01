#include "tests/support/LoopTicker.h"

#include <boost/asio/steady_timer.hpp>

#include <fstream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace tovrin::testing {

namespace asio = boost::asio;
using std::chrono::steady_clock;

namespace {

// How long the thread has been runnable but waiting for a processor, so far. A machine busy with
// other work delays the ticks without anything blocking the loop, so that time is no gap. Zero
// where the kernel keeps no scheduler statistics.
steady_clock::duration waitedForProcessor(pid_t thread)
{
    std::ifstream statistics("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    long long running = 0, waiting = 0;
    if (!(statistics >> running >> waiting))
        return {};
    return std::chrono::nanoseconds(waiting);
}

}

struct LoopTicker::State : std::enable_shared_from_this<State> {
    State(asio::io_context& loop, std::chrono::milliseconds period) : timer(loop), period(period) {}

    // The time since the last turn, less the time the loop's thread waited for a processor.
    steady_clock::duration sinceLastTurn() const
    {
        return (steady_clock::now() - last) - (waitedForProcessor(thread) - waitedAtLast);
    }

    void tick()
    {
        largest = std::max(largest, sinceLastTurn());
        last = steady_clock::now();
        waitedAtLast = waitedForProcessor(thread);
        timer.expires_after(period);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (!error)
                self->tick();
        });
    }

    asio::steady_timer timer;
    const std::chrono::milliseconds period;
    const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
    steady_clock::time_point last = steady_clock::now();
    steady_clock::duration waitedAtLast = waitedForProcessor(thread);
    steady_clock::duration largest{};
};

LoopTicker::LoopTicker(asio::io_context& loop, std::chrono::milliseconds period)
    : state_(std::make_shared<State>(loop, period))
{
    state_->tick();
}

LoopTicker::~LoopTicker()
{
    state_->timer.cancel();
}

std::chrono::milliseconds LoopTicker::largestGap() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(state_->largest, state_->sinceLastTurn()));
}

}
