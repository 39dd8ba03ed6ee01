#pragma once

#include "kit/api/requests/Error.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin::testing {

// Runs `operation` on the loop to its end and answers the Tovrind::Error it throws; a test
// failure when it succeeds.
template <typename T>
Tovrind::Error errorOf(asio::io_context& loop, asio::awaitable<T> operation)
{
    try {
        runToEnd(loop, std::move(operation));
    } catch (const Tovrind::Error& error) {
        return error;
    }
    ADD_FAILURE() << "the operation succeeded";
    return Tovrind::Error(-1, "", Tovrind::Error::Kind::server);
}

}
