#pragma once

// Internal to the platform layers that speak D-Bus: one sd-bus connection on a thread of its own.
#include "core/Cancellation.h"
#include "core/HandBack.h"

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrin::platform::dbus {

enum class BusType { system, session };

// An error reply, or a bus that cannot be reached: `name` is the D-Bus error name.
class BusError : public std::runtime_error {
public:
    BusError(std::string name, const std::string& message) : std::runtime_error(name + ": " + message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

struct Method {
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
};

// A connection to the system or the session bus. sd-bus is used on the connection's own thread
// only, its socket watched by an Asio loop there; it connects on first use, so the bus address is
// read from the environment then, and again after a failed attempt. No call blocks its caller.
class BusConnection {
public:
    // `threadName`: at most 15 characters.
    BusConnection(BusType type, std::string threadName);
    // Calls still pending fail with BusError. Must not be destroyed on its own thread.
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Runs `work` on the connection's thread with the bus, or with nullptr and the reason when
    // the bus cannot be reached.
    void post(std::move_only_function<void(sd_bus* bus, std::string_view failure)> work);

    // What a call's reply becomes: read on the connection's thread, since sd-bus messages belong
    // to it. It may throw.
    template <typename Read>
    using ReadResult = std::invoke_result_t<Read, sd_bus_message*>;
    using Append = std::function<int(sd_bus_message*)>;

    // Calls `method` with the arguments `append` adds (a negative errno fails it) and answers what
    // `read` makes of the reply, resuming the caller on its own executor. An error reply or an
    // unreachable bus throws BusError; the caller's cancellation (also an earlier one) abandons
    // the call and throws CancellationError at once.
    template <typename Read>
    asio::awaitable<ReadResult<Read>> call(Method method, Append append, Read read)
    {
        using Value = ReadResult<Read>;
        using Back = HandBack<void(std::exception_ptr, std::optional<Value>)>;
        co_await checkCancellation();
        auto caller = co_await asio::this_coro::executor;
        auto value = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::optional<Value>)>(
            [&](auto handler) {
                auto waiter = std::make_shared<Waiter<Back>>(Back(std::move(handler), caller));
                auto pending = start(std::move(method), std::move(append),
                                     [waiter, read = std::move(read)](sd_bus_message* reply, const BusError* error) {
                                         std::exception_ptr failure;
                                         std::optional<Value> value;
                                         try {
                                             if (error)
                                                 throw *error;
                                             value.emplace(read(reply));
                                         } catch (...) {
                                             failure = std::current_exception();
                                         }
                                         waiter->complete(std::move(failure), std::move(value));
                                     });
                auto slot = waiter->slot();
                if (slot.is_connected())
                    slot.assign([waiter, pending](asio::cancellation_type) {
                        waiter->complete(std::make_exception_ptr(CancellationError()), std::nullopt);
                        abandon(pending);
                    });
            },
            asio::use_awaitable);
        co_return std::move(*value);
    }

    struct Loop;
    struct PendingCall;

private:
    // A waiter that the connection's thread and a cancelling caller may both try to resume.
    template <typename Back>
    class Waiter {
    public:
        explicit Waiter(Back back) : back_(std::move(back)), slot_(back_.slot()) {}
        asio::cancellation_slot slot() const { return slot_; }
        template <typename... Args>
        void complete(Args... args)
        {
            std::lock_guard lock(mutex_);
            back_.complete(std::move(args)...);
        }

    private:
        std::mutex mutex_;
        Back back_;
        asio::cancellation_slot slot_;
    };

    using Finish = std::move_only_function<void(sd_bus_message* reply, const BusError* error)>;
    std::shared_ptr<PendingCall> start(Method method, Append append, Finish finish);
    static void abandon(const std::shared_ptr<PendingCall>& call);

    std::shared_ptr<Loop> loop_;
};

}
