/*
 * Runs sd-bus on a dedicated thread driven by an Asio loop. post() queues work there, connects if
 * needed, and then pump() lets sd-bus process its traffic and arms waits for the socket and the
 * next timeout. start() sends a call and records it in the pending map, from which it leaves by a
 * reply, a lost bus, an abandon or shutdown. Because bus, map and waits are touched on that one
 * thread, they need no lock.
 */
#include "platform/dbus/BusConnection.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <poll.h>
#include <pthread.h>

#include <cstring>
#include <thread>
#include <unordered_map>

namespace tovrin::platform::dbus {

// The loop is held weakly because its pending map owns the calls; a strong pointer would form a
// cycle that keeps both alive.
struct BusConnection::PendingCall {
    std::weak_ptr<Loop> loop;
    Finish finish;  // on the loop's thread only, like the slot
    sd_bus_slot* slot = nullptr;
};

// Everything here but the constructor and shutdown() runs on the loop's thread.
struct BusConnection::Loop : std::enable_shared_from_this<Loop> {
    Loop(BusType type, std::string threadName) : type(type), threadName(std::move(threadName)) {}

    void run()
    {
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), threadName.c_str());
            context.run();
        });
    }

    // Ends every pending call with an error, closes the bus and ends the thread.
    void shutdown()
    {
        // Posted rather than run directly, so that the bus and the pending calls are still touched
        // on their own thread.
        asio::post(context, [this] {
            auto calls = std::move(pending);
            for (auto& [raw, call] : calls)
                fail(*call, BusError("org.freedesktop.DBus.Error.Disconnected", "the connection was closed"));
            disconnect();
            // Without the guard, context.run() returns once the remaining handlers have run,
            // including the waits just cancelled.
            work.reset();
        });
        // A thread cannot join itself, which is why the connection must not be destroyed on this
        // one.
        thread.join();
    }

    sd_bus* connected()
    {
        if (bus)
            return bus;
        sd_bus* made = nullptr;
        int result = type == BusType::system ? sd_bus_open_system(&made) : sd_bus_open_user(&made);
        if (result < 0) {
            failure = std::string("cannot connect to the ") + (type == BusType::system ? "system" : "session") +
                      " bus: " + std::strerror(-result);
            return nullptr;
        }
        bus = made;
        failure.clear();
        descriptor.emplace(context, sd_bus_get_fd(bus));
        return bus;
    }

    void disconnect()
    {
        if (!bus)
            return;
        timer.cancel();
        if (descriptor) {
            boost::system::error_code ignored;
            descriptor->cancel(ignored);
            // The socket is sd-bus's, which closes it.
            (void)descriptor->release();
            descriptor.reset();
        }
        // sd_bus_close_unref returns null, so this also marks the loop as disconnected and
        // connected() opens a new bus next time.
        bus = sd_bus_close_unref(bus);
    }

    // Lets sd-bus handle everything that is ready, then waits for what it waits for next.
    void pump()
    {
        if (!bus)
            return;
        // A positive result means sd-bus made progress and may have more to do; 0 means it must
        // wait. Reply callbacks run inside this call.
        for (;;) {
            int result = sd_bus_process(bus, nullptr);
            if (result < 0) {
                lost(result);
                return;
            }
            if (result == 0)
                break;
        }
        int events = sd_bus_get_events(bus);
        if (events < 0) {
            lost(events);
            return;
        }
        // A wait fires once, and its flag stops a second one from being armed while it is
        // outstanding. The handler's shared pointer keeps the loop, and with it the referenced
        // flag, alive.
        auto wait = [this](asio::posix::stream_descriptor::wait_type type, bool& pending) {
            pending = true;
            descriptor->async_wait(type, [self = shared_from_this(), &pending](boost::system::error_code error) {
                pending = false;
                if (!error)
                    self->pump();
            });
        };
        if ((events & POLLIN) && !reading)
            wait(asio::posix::stream_descriptor::wait_read, reading);
        if ((events & POLLOUT) && !writing)
            wait(asio::posix::stream_descriptor::wait_write, writing);
        std::uint64_t due = 0;
        // UINT64_MAX means that sd-bus has no deadline. Setting a new expiry cancels the earlier
        // wait, whose handler then sees an error and does not pump.
        if (sd_bus_get_timeout(bus, &due) >= 0 && due != UINT64_MAX) {
            // sd-bus gives CLOCK_MONOTONIC microseconds, steady_clock's own clock here.
            timer.expires_at(std::chrono::steady_clock::time_point(std::chrono::microseconds(due)));
            timer.async_wait([self = shared_from_this()](boost::system::error_code error) {
                if (!error)
                    self->pump();
            });
        }
    }

    // The bus went away: its pending calls fail, and the next use connects again.
    void lost(int error)
    {
        // The map is emptied before the callbacks run, so they never meet a half-finished
        // iteration.
        auto calls = std::move(pending);
        for (auto& [raw, call] : calls)
            fail(*call, BusError("org.freedesktop.DBus.Error.Disconnected", std::strerror(-error)));
        disconnect();
    }

    void fail(PendingCall& call, const BusError& error)
    {
        // Releasing the slot stops sd-bus from calling replied() for this call. Taking finish out
        // first lets it run at most once, and an abandoned call has none left.
        call.slot = sd_bus_slot_unref(call.slot);
        if (auto finish = std::exchange(call.finish, nullptr))
            finish(nullptr, &error);
    }

    static int replied(sd_bus_message* reply, void* data, sd_bus_error*)
    {
        auto* call = static_cast<PendingCall*>(data);
        auto loop = call->loop.lock();
        auto found = loop->pending.find(call);
        if (found == loop->pending.end())
            return 0;
        // This takes over the map's ownership, so the call survives the erase and stays valid
        // until finish has run.
        auto kept = std::move(found->second);
        loop->pending.erase(found);
        kept->slot = sd_bus_slot_unref(kept->slot);
        auto finish = std::exchange(kept->finish, nullptr);
        if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
            BusError failure(error->name ? error->name : "", error->message ? error->message : "");
            finish(nullptr, &failure);
        } else {
            // The reply belongs to sd-bus, so finish must read what it needs before it returns.
            finish(reply, nullptr);
        }
        return 0;
    }

    const BusType type;
    const std::string threadName;
    asio::io_context context;
    // Keeps context.run() from returning while nothing is queued. The context is declared above
    // the members built on it, so it is destroyed after them.
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    asio::steady_timer timer{context};
    std::optional<asio::posix::stream_descriptor> descriptor;
    bool reading = false;
    bool writing = false;
    sd_bus* bus = nullptr;
    std::string failure;
    std::unordered_map<PendingCall*, std::shared_ptr<PendingCall>> pending;
    std::thread thread;
};

BusConnection::BusConnection(BusType type, std::string threadName)
    : loop_(std::make_shared<Loop>(type, std::move(threadName)))
{
    loop_->run();
}

BusConnection::~BusConnection()
{
    loop_->shutdown();
}

void BusConnection::post(std::move_only_function<void(sd_bus*, std::string_view)> work)
{
    asio::post(loop_->context, [loop = loop_, work = std::move(work)]() mutable {
        sd_bus* bus = loop->connected();
        work(bus, loop->failure);
        // The work may have queued outgoing messages, so pump() sends what it can and renews the
        // waits.
        loop->pump();
    });
}

std::shared_ptr<BusConnection::PendingCall> BusConnection::start(Method method, Append append, Finish finish)
{
    auto call = std::make_shared<PendingCall>();
    call->loop = loop_;
    call->finish = std::move(finish);
    post([call, method = std::move(method), append = std::move(append)](sd_bus* bus, std::string_view failure) {
        auto loop = call->loop.lock();
        if (!bus)
            return loop->fail(*call, BusError("org.freedesktop.DBus.Error.NoServer", std::string(failure)));
        sd_bus_message* message = nullptr;
        int result = sd_bus_message_new_method_call(bus, &message, method.destination.c_str(), method.path.c_str(),
                                                    method.interface.c_str(), method.member.c_str());
        if (result >= 0)
            result = append(message);
        // The timeout of 0 selects sd-bus's default. When it expires, replied() receives an error
        // message, which depends on pump() having armed the timer.
        if (result >= 0)
            result = sd_bus_call_async(bus, &call->slot, message, &Loop::replied, call.get(), 0);
        sd_bus_message_unref(message);
        if (result < 0)
            return loop->fail(*call, BusError("org.freedesktop.DBus.Error.Failed", std::strerror(-result)));
        // Recording the call after sending is early enough, because replies are dispatched by
        // pump(), which runs on this same thread once this work returns.
        loop->pending.emplace(call.get(), call);
    });
    return call;
}

void BusConnection::abandon(const std::shared_ptr<PendingCall>& call)
{
    auto loop = call->loop.lock();
    if (!loop)
        return;
    // Held weakly: a connection that is going away must not be kept by its own queue.
    asio::post(loop->context, [weak = call->loop, call] {
        auto loop = weak.lock();
        if (!loop)
            return;
        // This was queued after start()'s own work, so the call has been sent or has failed
        // already. The captured pointer keeps it alive through the erase, and clearing finish
        // frees what the callback held.
        loop->pending.erase(call.get());
        call->slot = sd_bus_slot_unref(call->slot);
        call->finish = nullptr;
    });
}

}
