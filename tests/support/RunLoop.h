#pragma once

#include "kit/core/Task.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>

namespace tovrin::testing {

// Runs the loop's ready handlers until none is left.
void runUntilIdle(asio::io_context& loop);

// Runs the loop until `done` holds, for at most `limit` of real time (work on other threads may
// still be under way); answers whether `done` held.
bool runUntil(asio::io_context& loop, const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs `task` to its end on the loop and answers its value (or throws its error).
template <typename T>
T runToEnd(asio::io_context& loop, const Task<T>& task)
{
    runUntil(loop, [&] { return task.isFinished(); });
    return task.result();
}

// Runs `operation` as a task on the loop until it ends.
template <typename T>
T runToEnd(asio::io_context& loop, asio::awaitable<T> operation)
{
    return runToEnd(loop, Task<T>(loop.get_executor(), std::move(operation)));
}

}
