#include "tests/support/RunLoop.h"

#include <thread>

namespace tovrin::testing {

void runUntilIdle(asio::io_context& loop)
{
    for (;;) {
        loop.restart();
        if (loop.poll() == 0)
            return;
    }
}

bool runUntil(asio::io_context& loop, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.restart();
        if (loop.run_for(std::chrono::milliseconds(5)) == 0)
            std::this_thread::yield();
    }
    return true;
}

}
