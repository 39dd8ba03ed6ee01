#pragma once

#include "core/Clock.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin::testing {

// A fixture with a main loop and a manual clock that tests advance. Every fixture with a
// simulated device derives from it: a product time limit then ends only in a test that advances
// the clock, never because a loaded machine ran the test slowly.
class ManualClockTest : public ::testing::Test {
protected:
    asio::io_context loop;
    ManualClock clock{loop};
};

// Answers `value` after `delay` on the current clock.
template <typename T>
asio::awaitable<T> valueAfter(Duration delay, T value)
{
    co_await sleepFor(delay);
    co_return value;
}

}
