#pragma once

#include "core/Task.h"
#include "tests/support/HangGuard.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <source_location>

namespace tovrin::testing {

// Runs the loop's ready handlers until none is left.
void runUntilIdle(asio::io_context& loop);

// Runs the loop until `done` holds, for at most `limit` of real time (work on other threads may
// still be under way); answers whether `done` held.
bool runUntil(asio::io_context& loop, const std::function<bool()>& done, std::chrono::milliseconds limit = hangGuard);
// The same, asking `done` after every handler: the loop stops at the very step `done` waits
// for, and whatever comes after that step through the loop has not run yet.
bool runHandlersUntil(asio::io_context& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = hangGuard);

// Fails the current test, naming where the unfinished task was awaited, and throws to end it.
[[noreturn]] void failUnfinishedTask(const std::source_location& awaitedAt);

// Runs `task` to its end on the loop and answers its value (or throws its error). A task that
// does not end within the hang guard fails the test.
template <typename T>
T runToEnd(asio::io_context& loop, const Task<T>& task,
           const std::source_location& awaitedAt = std::source_location::current())
{
    if (!runUntil(loop, [&] { return task.isFinished(); }, hangGuard))
        failUnfinishedTask(awaitedAt);
    return task.result();
}

// Runs `operation` as a task on the loop until it ends.
template <typename T>
T runToEnd(asio::io_context& loop, asio::awaitable<T> operation,
           const std::source_location& awaitedAt = std::source_location::current())
{
    return runToEnd(loop, Task<T>(loop.get_executor(), std::move(operation)), awaitedAt);
}

// Runs `operation` to its end on a loop of its own, on this thread: for arranging and checking
// through operations that need no loop of the test's, such as Keychain calls on a scripted store.
template <typename T>
T runOnOwnLoop(asio::awaitable<T> operation, const std::source_location& awaitedAt = std::source_location::current())
{
    asio::io_context own;
    return runToEnd(own, std::move(operation), awaitedAt);
}

}
