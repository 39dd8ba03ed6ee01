#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/bridge/StateSnapshot.h"
#include "core/Asio.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace boost::asio {
class io_context;
}

namespace tovrin::interface {

// The thread of the main loop: it makes AppState on the loop, publishes a snapshot of it after
// each loop turn in which an observed field changed, runs the work it is given there, and at
// the end shuts the state down and destroys it on that thread.
class StateThread {
public:
    // Makes the state on the loop's thread.
    using MakeState = std::function<std::shared_ptr<AppState>(boost::asio::io_context& loop)>;
    // Called on the state thread with each snapshot that differs from the one before.
    using Publish = std::function<void(StateSnapshot snapshot)>;
    // Called on the state thread when the work of `id` has ended, unless it was cancelled first.
    using Finished = std::function<void(std::uint64_t id, std::exception_ptr failure)>;

    StateThread(MakeState makeState, Publish publish, Finished finished);
    // Stops the thread if stop() was not called.
    ~StateThread();
    StateThread(const StateThread&) = delete;
    StateThread& operator=(const StateThread&) = delete;

    // Starts `work` on the loop under `id`. Not after stop().
    void start(std::uint64_t id, StateBridge::Work work);
    // Cancels the work of `id`; its end is then not reported. Not after stop().
    void cancel(std::uint64_t id);
    // Cancels all work, shuts the state down, destroys it on its thread and joins the thread.
    void stop();
    // The loop itself, for the components that live on it beside the state (the update engine).
    asio::any_io_executor executor() const;

private:
    class Loop;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

}
