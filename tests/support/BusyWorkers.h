#pragma once

#include <atomic>
#include <future>
#include <memory>

namespace tovrin::testing {

// Keeps every worker thread of the process busy until the test lets them go, as a hung mount,
// a Keychain call waiting for its service or a long extraction can: work queued on any
// DispatchQueue meanwhile does not start.
class BusyWorkers {
public:
    BusyWorkers();
    // Lets the workers go.
    ~BusyWorkers();
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

    // Whether work queued after the held work has run: false while the workers are held.
    bool laterWorkRan() const { return laterWorkRan_->load(); }

private:
    std::promise<void> release_;
    std::shared_ptr<std::atomic<bool>> laterWorkRan_ = std::make_shared<std::atomic<bool>>(false);
};

}
