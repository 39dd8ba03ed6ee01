/*
 * Stands between a client and the real Secret Service on the private session bus and holds back
 * the answers to SearchItems until the test lets them go. An environment variable gives clients
 * the proxy's bus name; a method call is copied and sent on, and the reply is copied back as the
 * answer to the original. This runs in one event loop on its own thread, so the lists of calls
 * need no lock. The test's thread signals the loop through two eventfds, one to stop and one to
 * release, and reads an atomic count.
 */
#include "tests/support/HeldSecretService.h"

#include "tests/support/PrivateSessionBus.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <list>
#include <utility>
#include <vector>

namespace tovrin::testing {

namespace {

constexpr const char* proxyName = "com.tovrin.test.HeldSecrets";
constexpr const char* serviceName = "org.freedesktop.secrets";
// 30 s. When it runs out, sd-bus hands onAnswer() a timeout error, which goes back to the client
// like an error from the service.
constexpr std::uint64_t callTimeout = 30'000'000;  // µs

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePointer = std::unique_ptr<sd_bus_message, MessageUnref>;

std::string failureOf(const char* step, int error)
{
    return std::string("the held Secret Service cannot ") + step + ": " + std::strerror(-error);
}

}

// Everything of the proxy lives on its own thread, which runs an sd-event loop until stopped.
struct HeldSecretService::Proxy {
    // A call passed on to the service, until its answer has been sent back.
    struct Call {
        Proxy* proxy;
        // Kept because a reply can only be built from the message that it answers.
        MessagePointer original;
        MessagePointer answer;
        // The call's own place in the list, which lets send() erase it without a search. A list
        // also keeps the addresses of the others valid, and sd-bus holds those as callback data.
        std::list<Call>::iterator self;
    };

    Proxy() : stop(::eventfd(0, EFD_CLOEXEC)), letGo(::eventfd(0, EFD_CLOEXEC)) {}
    ~Proxy()
    {
        for (const int descriptor : {stop, letGo})
            if (descriptor >= 0)
                ::close(descriptor);
    }

    const int stop;
    // Written by release(), from the test's thread.
    const int letGo;
    // Only ever grows, so it still tells how many were held after they have been released.
    std::atomic<int> held = 0;
    bool released = false;
    // Answers waiting for release(), in the order they came.
    std::vector<Call*> waiting;
    sd_event* event = nullptr;
    sd_bus* bus = nullptr;
    std::list<Call> calls;

    // Answers why the proxy cannot run, or nothing.
    std::string start()
    {
        if (stop < 0 || letGo < 0)
            return "the held Secret Service cannot create an eventfd";
        // A failing step returns at once; what was opened before it stays in the members for end()
        // to free.
        if (int error = sd_event_new(&event); error < 0)
            return failureOf("create an event loop", error);
        if (int error = sd_bus_open_user(&bus); error < 0)
            return failureOf("connect to the private session bus", error);
        if (int error = sd_bus_request_name(bus, proxyName, 0); error < 0)
            return failureOf("own its bus name", error);
        // A filter sees the messages arriving on the connection whatever their object path, so no
        // objects have to be registered.
        if (int error = sd_bus_add_filter(bus, nullptr, onMessage, this); error < 0)
            return failureOf("watch its calls", error);
        if (int error = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL); error < 0)
            return failureOf("attach the bus", error);
        if (int error = sd_event_add_io(event, nullptr, stop, EPOLLIN, onStop, this); error < 0)
            return failureOf("watch its stop", error);
        if (int error = sd_event_add_io(event, nullptr, letGo, EPOLLIN, onRelease, this); error < 0)
            return failureOf("watch its release", error);
        return {};
    }

    void run() { sd_event_loop(event); }

    // Closes the bus before the calls let go of their messages, so that no answer arrives for
    // a call that is gone.
    void end()
    {
        if (bus)
            sd_bus_flush_close_unref(bus);
        // Holds pointers into calls, so it is emptied first. Answers that were never released are
        // dropped unsent.
        waiting.clear();
        calls.clear();
        if (event)
            sd_event_unref(event);
    }

    static int onStop(sd_event_source*, int, uint32_t, void* data)
    {
        return sd_event_exit(static_cast<Proxy*>(data)->event, 0);
    }

    static int onRelease(sd_event_source* source, int, uint32_t, void* data)
    {
        auto& proxy = *static_cast<Proxy*>(data);
        proxy.released = true;
        // The exchange empties waiting before send() destroys the calls, so it never holds a
        // pointer to one that is gone.
        for (Call* call : std::exchange(proxy.waiting, {}))
            proxy.send(*call);
        // The eventfd is never read and stays readable, so with the source left on the loop would
        // come back here without end.
        return sd_event_source_set_enabled(source, SD_EVENT_OFF);
    }

    // Every call that reaches the proxy goes on to the service; answers and signals pass.
    static int onMessage(sd_bus_message* message, void* data, sd_bus_error*)
    {
        if (!sd_bus_message_is_method_call(message, nullptr, nullptr))
            return 0;
        return static_cast<Proxy*>(data)->passOn(message);
    }

    int passOn(sd_bus_message* message)
    {
        sd_bus_message* made = nullptr;
        if (sd_bus_message_new_method_call(bus, &made, serviceName, sd_bus_message_get_path(message),
                                           sd_bus_message_get_interface(message), sd_bus_message_get_member(message)) < 0)
            return 0;
        MessagePointer call(made);
        // Copies the arguments whatever their types, so the proxy needs no knowledge of the
        // methods it passes on.
        if (sd_bus_message_copy(call.get(), message, 1) < 0)
            return 0;
        // In the list before the call is sent, since sd-bus is given the entry's address. The
        // added reference keeps the original beyond this handler.
        auto& pending = calls.emplace_back(Call{this, MessagePointer(sd_bus_message_ref(message)), nullptr, {}});
        pending.self = std::prev(calls.end());
        if (sd_bus_call_async(bus, nullptr, call.get(), onAnswer, &pending, callTimeout) < 0) {
            calls.pop_back();
            return 0;
        }
        // Marks the call as dealt with although its reply comes later, from send(); with 0, sd-bus
        // would go on and could answer it with an error of its own.
        return 1;
    }

    static int onAnswer(sd_bus_message* reply, void* data, sd_bus_error*)
    {
        auto& call = *static_cast<Call*>(data);
        call.proxy->answer(call, reply);
        return 1;
    }

    void answer(Call& call, sd_bus_message* reply)
    {
        sd_bus_message* made = nullptr;
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            sd_bus_message_new_method_error(call.original.get(), &made, sd_bus_message_get_error(reply));
            call.answer.reset(made);
        } else if (sd_bus_message_new_method_return(call.original.get(), &made) >= 0) {
            call.answer.reset(made);
            if (sd_bus_message_copy(made, reply, 1) < 0)
                call.answer.reset();
        }
        // It is the answer that is held, not the call: the service has already done the search by
        // now. Once heldAnswers() has gone up, a test knows that the client is still waiting for a
        // result that exists.
        if (!released && std::string_view(sd_bus_message_get_member(call.original.get())) == "SearchItems") {
            waiting.push_back(&call);
            ++held;
            return;
        }
        send(call);
    }

    void send(Call& call)
    {
        if (call.answer)
            sd_bus_send(bus, call.answer.get(), nullptr);
        // Destroys the call, so nothing may touch it after this. A message that is still queued
        // has a reference of sd-bus's own.
        calls.erase(call.self);
    }
};

HeldSecretService::HeldSecretService() : proxy_(std::make_unique<Proxy>())
{
    auto& bus = PrivateSessionBus::shared();
    if (!bus.running()) {
        failure_ = "no private session bus: " + bus.failure();
        return;
    }
    std::promise<std::string> started;
    auto failure = started.get_future();
    // The connection is opened, used and closed on this one thread, since sd-bus does not allow
    // its use from several at a time.
    thread_ = std::thread([proxy = proxy_.get(), &started] {
        auto why = proxy->start();
        // Taken before the move below, which may leave the string empty.
        bool runs = why.empty();
        started.set_value(std::move(why));
        if (runs)
            proxy->run();
        proxy->end();
    });
    // Waits until the proxy owns its name, so the variable set below leads clients to a name that
    // is already there.
    failure_ = failure.get();
    if (running())
        ::setenv("SECRET_SERVICE_BUS_NAME", proxyName, 1);
}

HeldSecretService::~HeldSecretService()
{
    if (running()) {
        ::unsetenv("SECRET_SERVICE_BUS_NAME");
        std::uint64_t one = 1;
        // Adding 1 to the eventfd makes it readable, which wakes the loop and runs onStop().
        if (::write(proxy_->stop, &one, sizeof one) != sizeof one)
            std::abort();  // the thread would never end
    }
    if (thread_.joinable())
        thread_.join();
}

int HeldSecretService::heldAnswers() const
{
    return proxy_->held;
}

// Only wakes the proxy's thread, which does the sending, so answers may still be on their way when
// this returns. Calling it again changes nothing further.
void HeldSecretService::release()
{
    std::uint64_t one = 1;
    if (running() && ::write(proxy_->letGo, &one, sizeof one) != sizeof one)
        std::abort();  // the answers would never come
}

}
