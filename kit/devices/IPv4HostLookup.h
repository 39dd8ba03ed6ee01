#pragma once

#include "core/Clock.h"
#include "core/DispatchQueue.h"
#include "core/Task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

// A one-shot IPv4 lookup of a typed host name that never waits longer than its time limit:
// a resolver that hangs must not hold up the caller.
class IPv4HostLookup : public std::enable_shared_from_this<IPv4HostLookup> {
public:
    // A blocking resolution of a host name to its IPv4 addresses as dotted quads, in the
    // resolver's order without repeats; empty when it fails.
    using Resolver = std::function<std::vector<std::string>(const std::string& host)>;

    // The system resolver (getaddrinfo), IPv4 entries only.
    static std::vector<std::string> systemIPv4Addresses(const std::string& host);

    static std::shared_ptr<IPv4HostLookup> make(std::string host, Duration timeout, Resolver resolver = systemIPv4Addresses);

    // The host's IPv4 addresses, possibly none; the empty list once the time limit, counted from
    // this call, passes, however busy the process's worker threads are.
    // Throws only CancellationError: when the calling task is cancelled, and on a second call.
    asio::awaitable<std::vector<std::string>> value();

private:
    struct Waiter {
        HandBack<void(std::exception_ptr, std::vector<std::string>)> continuation;
        asio::any_io_executor callerExecutor;
    };

    IPv4HostLookup(std::string host, Duration timeout, Resolver resolver);

    // These run under stateQueue_'s exclusion, which alone guards waiter_, timeLimit_, lookup_, cancelled_
    // and finished_. Each runs synchronously on the thread that has it (the caller's loop, the
    // lookup thread), so none waits for a free worker of the process.
    void start(Waiter waiter);
    void resolveOnLookupThread();
    void cancel();
    void answerOnce(std::exception_ptr error, std::vector<std::string> addresses);

    const std::string host_;
    const Duration timeout_;
    const Resolver resolver_;
    const DispatchQueue stateQueue_;
    std::optional<Waiter> waiter_;
    std::optional<Task<void>> timeLimit_;
    std::shared_ptr<void> lookup_;
    bool cancelled_ = false;
    bool finished_ = false;
};

}
