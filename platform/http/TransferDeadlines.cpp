#include "platform/http/TransferDeadlines.h"

#include "platform/http/Transfer.h"

namespace tovrin::platform::http::detail {

std::optional<Task<void>> TransferDeadlines::add(Instant deadline, std::weak_ptr<Transfer> transfer)
{
    // An ended transfer's memory stays allocated while a weak reference to it waits here, so
    // those go early; the last stays, as the mark that later deadlines are ordered against.
    while (pending_.size() > 1 && pending_.front().transfer.expired())
        pending_.pop_front();
    if (!pending_.empty() && deadline < pending_.back().at)
        return Task<void>(executor_, [deadline, transfer]() -> asio::awaitable<void> {
            co_await sleepFor(deadline - Clock::current().now());
            if (auto alive = transfer.lock())
                alive->fail(URLError::Code::timedOut);
        });
    pending_.push_back({deadline, std::move(transfer)});
    if (!watching_)
        watch();
    return std::nullopt;
}

void TransferDeadlines::watch()
{
    watching_ = true;
    Task<void>(executor_, [weak = weak_from_this()]() -> asio::awaitable<void> {
        for (;;) {
            Duration wait;
            {
                auto self = weak.lock();
                if (!self)
                    co_return;
                const Instant now = Clock::current().now();
                // Deadlines of transfers that have ended go too: nothing is left to wake for.
                while (!self->pending_.empty() &&
                       (self->pending_.front().at <= now || self->pending_.front().transfer.expired())) {
                    auto transfer = self->pending_.front().transfer.lock();
                    self->pending_.pop_front();
                    if (transfer)
                        transfer->fail(URLError::Code::timedOut);
                }
                if (self->pending_.empty()) {
                    self->watching_ = false;
                    co_return;
                }
                wait = self->pending_.front().at - now;
            }
            co_await sleepFor(wait);
        }
    });
}

}
