#include "tests/support/BusyWorkers.h"

#include "core/DispatchQueue.h"

#include <algorithm>
#include <thread>

namespace tovrin::testing {

BusyWorkers::BusyWorkers()
{
    // Far more held items than the pool has threads, whatever its size: the pool runs its work
    // in the order it was queued, so each worker takes one and nothing queued later starts.
    const unsigned held = 16 * std::max(8u, std::thread::hardware_concurrency());
    const auto queue = DispatchQueue::concurrent("com.tovrin.tests.busy-workers");
    const std::shared_future<void> released = release_.get_future().share();
    for (unsigned item = 0; item < held; ++item)
        queue.async([released] { released.wait(); });
    queue.async([ran = laterWorkRan_] { ran->store(true); });
}

BusyWorkers::~BusyWorkers()
{
    release_.set_value();
}

}
