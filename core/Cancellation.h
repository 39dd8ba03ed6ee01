#pragma once

#include "core/Asio.h"
#include "core/CancellationError.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace tovrin {

// Whether the current task has been cancelled. Cancellation is a flag that stays set: every
// cancellable wait started after it throws CancellationError at once.
asio::awaitable<bool> isCancelled();

// Throws CancellationError when the current task has been cancelled.
asio::awaitable<void> checkCancellation();

// Awaits an Asio operation as a cancellable wait: it throws CancellationError when the task
// is already cancelled, and Asio's operation_aborted becomes CancellationError.
template <typename T>
asio::awaitable<T> cancellable(asio::awaitable<T> operation)
{
    co_await checkCancellation();
    try {
        co_return co_await std::move(operation);
    } catch (const boost::system::system_error& error) {
        if (error.code() == asio::error::operation_aborted)
            throw CancellationError();
        throw;
    }
}

}
