#include "tests/support/RunLoop.h"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace tovrin::testing {

namespace {

// The main loop always has its reactor running (sockets, timers), and so do the loops the tests
// drive. A loop without one is woken from other threads through a condition variable that Asio
// signals after unlocking it, which races with destroying the loop the moment it wakes.
void startReactor(asio::io_context& loop)
{
    asio::steady_timer starts(loop);
}

}

void runUntilIdle(asio::io_context& loop)
{
    startReactor(loop);
    for (;;) {
        loop.restart();
        if (loop.poll() == 0)
            return;
    }
}

namespace {

// Runs the loop in turns of `turn` (which answers how many handlers it ran) until `done` holds.
template <typename Turn>
bool runTurnsUntil(asio::io_context& loop, const std::function<bool()>& done, std::chrono::milliseconds limit, Turn turn)
{
    startReactor(loop);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.restart();
        if (turn() == 0)
            std::this_thread::yield();
    }
    return true;
}

}

bool runUntil(asio::io_context& loop, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return runTurnsUntil(loop, done, limit, [&] { return loop.run_for(std::chrono::milliseconds(5)); });
}

bool runHandlersUntil(asio::io_context& loop, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return runTurnsUntil(loop, done, limit, [&] { return loop.run_one_for(std::chrono::milliseconds(5)); });
}

void failUnfinishedTask(const std::source_location& awaitedAt)
{
    const std::string message = "The task awaited at " + std::string(awaitedAt.file_name()) + ":" +
                                std::to_string(awaitedAt.line()) + " did not end " + within();
    ADD_FAILURE_AT(awaitedAt.file_name(), int(awaitedAt.line())) << message;
    throw std::runtime_error(message);
}

}
