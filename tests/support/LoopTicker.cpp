#include "tests/support/LoopTicker.h"

#include <boost/asio/steady_timer.hpp>

namespace tovrin::testing {

namespace asio = boost::asio;
using std::chrono::steady_clock;

struct LoopTicker::State : std::enable_shared_from_this<State> {
    State(asio::io_context& loop, std::chrono::milliseconds period) : timer(loop), period(period) {}

    void tick()
    {
        auto now = steady_clock::now();
        largest = std::max(largest, now - last);
        last = now;
        timer.expires_after(period);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (!error)
                self->tick();
        });
    }

    asio::steady_timer timer;
    const std::chrono::milliseconds period;
    steady_clock::time_point last = steady_clock::now();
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
    auto open = steady_clock::now() - state_->last;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(state_->largest, open));
}

}
