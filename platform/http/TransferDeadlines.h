#pragma once

// Internal to platform/http: the time limits of a session's transfers.
#include "core/Asio.h"
#include "core/Clock.h"
#include "core/Task.h"

#include <deque>
#include <memory>
#include <optional>

namespace tovrin::platform::http::detail {

class Transfer;

// Transfers of one session mostly share one limit, so their deadlines come in order: one task
// sleeps until the earliest instead of one sleeping task per transfer. A deadline out of order
// gets its own task.
class TransferDeadlines : public std::enable_shared_from_this<TransferDeadlines> {
public:
    explicit TransferDeadlines(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    // Fails the transfer with timedOut at `deadline` unless it has ended or gone by then. A
    // deadline out of order answers its own task, for the transfer to cancel when it ends.
    std::optional<Task<void>> add(Instant deadline, std::weak_ptr<Transfer> transfer);

private:
    struct Deadline {
        Instant at;
        std::weak_ptr<Transfer> transfer;
    };

    void watch();

    asio::any_io_executor executor_;
    std::deque<Deadline> pending_;
    bool watching_ = false;
};

}
