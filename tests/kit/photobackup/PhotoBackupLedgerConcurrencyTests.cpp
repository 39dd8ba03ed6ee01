#include "core/DispatchQueue.h"
#include "kit/photobackup/PhotoBackupStatistics.h"
#include "tests/kit/photobackup/PhotoBackupLedgerFixture.h"
#include "tests/support/RunLoop.h"

#include <condition_variable>
#include <mutex>

namespace tovrin::testing {
namespace {

using PhotoBackupLedgerConcurrencyTest = PhotoBackupLedgerTest;

// More callers on the worker threads than there are workers: the ledger's queue must not need a
// free worker to serve them.
TEST_F(PhotoBackupLedgerConcurrencyTest, SixtyFourCallersOnTheWorkerThreadsAllFinish)
{
    ledger->replaceInventory({candidate("asset-1")}, device, {});
    auto callers = DispatchQueue::concurrent("com.tovrin.app.test-ledger-callers");
    constexpr int count = 64;
    std::mutex mutex;
    std::condition_variable allDone;
    int finished = 0;
    std::int64_t pendingSeen = 0;
    for (int caller = 0; caller < count; ++caller)
        callers.async([&] {
            auto statistics = ledger->statistics(device, true, true);
            std::lock_guard lock(mutex);
            pendingSeen += statistics.queuedCount;
            if (++finished == count)
                allDone.notify_one();
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(allDone.wait_for(lock, hangGuard, [&] { return finished == count; }))
        << finished << " of " << count << " callers finished";
    EXPECT_EQ(pendingSeen, count);
}

}
}
