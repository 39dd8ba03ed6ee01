#include "kit/devices/IPv4HostLookup.h"

#include "core/Cancellation.h"
#include "core/LookupThreads.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>

namespace tovrin {

namespace {

struct AddressInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressInfoList = std::unique_ptr<addrinfo, AddressInfoDeleter>;

}

std::vector<std::string> IPv4HostLookup::systemIPv4Addresses(const std::string& host)
{
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, nullptr, &found) != 0)
        return {};
    AddressInfoList list(found);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        // One address comes back once per socket type; the caller wants each address once.
        if (std::ranges::find(addresses, text) == addresses.end())
            addresses.emplace_back(text);
    }
    return addresses;
}

std::shared_ptr<IPv4HostLookup> IPv4HostLookup::make(std::string host, Duration timeout, Resolver resolver)
{
    return std::shared_ptr<IPv4HostLookup>(new IPv4HostLookup(std::move(host), timeout, std::move(resolver)));
}

IPv4HostLookup::IPv4HostLookup(std::string host, Duration timeout, Resolver resolver)
    : host_(std::move(host)),
      timeout_(timeout),
      resolver_(std::move(resolver)),
      stateQueue_(DispatchQueue::serial("com.tovrin.app.manual-address-resolution"))
{
}

asio::awaitable<std::vector<std::string>> IPv4HostLookup::value()
{
    co_await checkCancellation();
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::vector<std::string>)>(
        [self = shared_from_this(), callerExecutor = co_await asio::this_coro::executor](auto handler) {
            Waiter waiter{{std::move(handler), callerExecutor}, callerExecutor};
            // The erased handler owns the caller's cancellation slot from here on.
            auto slot = waiter.continuation.slot();
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr(self)](asio::cancellation_type) {
                    if (auto lookup = weak.lock())
                        lookup->stateQueue_.sync([&] { lookup->cancel(); });
                });
            }
            // Started here, so the limit counts from the call, whatever else the process is doing.
            self->stateQueue_.sync([&] { self->start(std::move(waiter)); });
        },
        asio::use_awaitable);
}

void IPv4HostLookup::start(Waiter waiter)
{
    if (finished_) {
        waiter.continuation.complete(std::make_exception_ptr(CancellationError()), {});
        return;
    }
    waiter_ = std::move(waiter);
    if (cancelled_) {
        answerOnce(std::make_exception_ptr(CancellationError()), {});
        return;
    }
    resolveOnLookupThread();
    if (finished_)
        return;
    // The clock runs on the caller's loop, and so does the time-out's answer.
    // It holds the lookup weakly and ends with the answer, so nothing outlives the lookup's use.
    timeLimit_.emplace(waiter_->callerExecutor, [weak = weak_from_this(), limit = timeout_]() -> asio::awaitable<void> {
        co_await sleepFor(limit);
        if (auto self = weak.lock())
            self->stateQueue_.sync([&] { self->answerOnce(nullptr, {}); });
    });
}

void IPv4HostLookup::resolveOnLookupThread()
{
    // The resolver cannot be interrupted: it runs to its end and a late answer is dropped. On the
    // shared workers it would wait behind the process's other blocking work (mounts, Keychain
    // calls, an extraction) and, when it hangs, hold a worker that work needs.
    lookup_ = LookupThreads::nameLookups().run([self = shared_from_this()] {
        std::vector<std::string> addresses;
        try {
            addresses = self->resolver_(self->host_);
        } catch (...) {
            // A resolver that fails finds nothing.
        }
        self->stateQueue_.sync([&] { self->answerOnce(nullptr, std::move(addresses)); });
    });
}

void IPv4HostLookup::cancel()
{
    cancelled_ = true;
    answerOnce(std::make_exception_ptr(CancellationError()), {});
}

void IPv4HostLookup::answerOnce(std::exception_ptr error, std::vector<std::string> addresses)
{
    if (finished_)
        return;
    finished_ = true;
    // One that has not begun never will.
    lookup_.reset();
    if (auto timeLimit = std::exchange(timeLimit_, std::nullopt))
        timeLimit->cancel();
    if (auto waiter = std::exchange(waiter_, std::nullopt))
        waiter->continuation.complete(std::move(error), std::move(addresses));
}

}
