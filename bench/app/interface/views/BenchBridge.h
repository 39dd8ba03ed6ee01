#pragma once

#include "app/interface/bridge/StateBridge.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <thread>

namespace tovrin::bench {

// The bridge of the interface benchmarks: the benchmark's snapshot, and work on a state thread
// of its own whose completions come back through the GUI thread's event loop, as in the
// application. There is no AppState: the work given must not need one.
class BenchBridge final : public interface::StateBridge {
public:
    BenchBridge();
    // Ends the library's shared probe sessions made on the state thread and waits for the work
    // under way to end.
    ~BenchBridge() override;

    const interface::StateSnapshot& snapshot() const override { return state; }
    interface::WorkHandle run(QObject* receiver, Work work, Completion done) override;
    // Runs `action` on the state thread and waits for it.
    void runOnStateThread(std::function<void()> action);

    interface::StateSnapshot state;

private:
    boost::asio::io_context loop_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning_;
    std::thread thread_;
};

}
