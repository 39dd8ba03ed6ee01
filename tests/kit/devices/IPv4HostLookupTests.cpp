/*
 * Tests a lookup that turns a host name into a list of IPv4 addresses and gives up with an empty
 * list at its time limit. The caller waits for value() in a Task on the loop while the resolver
 * works apart from it, so a resolver that hangs does not stop the loop. HeldResolver keeps the
 * answer back until a test releases it, and ManualClock moves the limit. Tests that advance the
 * clock first let the call begin its sleep, since the limit counts from there.
 */
#include "kit/devices/IPv4HostLookup.h"

#include "core/Task.h"
#include "tests/support/BusyWorkers.h"
#include "tests/support/HeldResolver.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using Addresses = std::vector<std::string>;
using testing::HeldResolver;
using testing::ManualClock;
using testing::runToEnd;
using testing::runUntil;
using testing::runUntilIdle;

class IPv4HostLookupTest : public ::testing::Test {
protected:
    Task<Addresses> lookUp(std::shared_ptr<IPv4HostLookup> lookup)
    {
        // The lambda keeps a shared pointer inside the task, so the lookup stays alive during the
        // wait even if the test itself holds only a weak one.
        return Task<Addresses>(loop.get_executor(), [lookup]() { return lookup->value(); });
    }

    asio::io_context loop;
    ManualClock clock{loop};
    HeldResolver held;
};

TEST_F(IPv4HostLookupTest, SystemResolverKeepsEachIPv4AddressOnce)
{
    // Without hints the resolver answers a numeric host once per socket type.
    EXPECT_EQ(runToEnd(loop, lookUp(IPv4HostLookup::make("127.0.0.1", 3s))), (Addresses{"127.0.0.1"}));
    // An IPv6 address is left out, which gives an empty list and not an error.
    EXPECT_EQ(runToEnd(loop, lookUp(IPv4HostLookup::make("::1", 3s))), Addresses{});
}

TEST_F(IPv4HostLookupTest, AnswersTheResolversListWhenItComesInTime)
{
    auto task = lookUp(IPv4HostLookup::make("tovrin", 3s, held.resolver()));
    ASSERT_TRUE(runUntil(loop, [&] { return clock.sleepers() == 1; }));
    // 100 ms short of the 3 s limit, so the answer still counts, and its addresses keep their
    // order.
    clock.advance(2900ms);
    held.release({"192.168.1.20", "100.64.0.7"});
    EXPECT_EQ(runToEnd(loop, task), (Addresses{"192.168.1.20", "100.64.0.7"}));
}

TEST_F(IPv4HostLookupTest, HangingResolverGivesTheEmptyListAtTheLimit)
{
    auto lookup = IPv4HostLookup::make("tovrin", 3s, held.resolver());
    // The only strong pointer of the test is moved into the task below, so `alive` shows when the
    // lookup has really ended.
    std::weak_ptr<IPv4HostLookup> alive = lookup;
    auto task = lookUp(std::move(lookup));
    ASSERT_TRUE(runUntil(loop, [&] { return held.calls() == 1 && clock.sleepers() == 1; }));
    clock.advance(2900ms);
    // Still asleep at 2900 ms; the next 100 ms reach the limit of 3 s exactly.
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(100ms);
    EXPECT_EQ(runToEnd(loop, task), Addresses{});
    // The lookup lives until the late answer has been dropped, without resuming the caller again.
    held.release({"192.168.1.20"});
    EXPECT_TRUE(runUntil(loop, [&] { return alive.expired(); }));
    EXPECT_EQ(task.result(), Addresses{});
}

TEST_F(IPv4HostLookupTest, BusyWorkersNeitherHoldTheLookupNorStretchItsLimit)
{
    testing::BusyWorkers busy;
    // The limit counts from the call, although no worker is free to take anything.
    auto hanging = lookUp(IPv4HostLookup::make("tovrin", 3s, held.resolver()));
    runUntilIdle(loop);
    clock.advance(3s);
    runUntilIdle(loop);
    ASSERT_TRUE(hanging.isFinished());
    EXPECT_EQ(hanging.result(), Addresses{});

    // Nor does the resolver wait for a worker.
    auto answered = lookUp(IPv4HostLookup::make("tovrin", 3s, [](const std::string&) { return Addresses{"10.0.0.2"}; }));
    EXPECT_EQ(runToEnd(loop, answered), (Addresses{"10.0.0.2"}));
    // Had later work run, a worker would have been free and the results above would prove nothing
    // about busy ones.
    EXPECT_FALSE(busy.laterWorkRan());
}

TEST_F(IPv4HostLookupTest, CancellingTheCallerEndsTheWaitAtOnce)
{
    auto lookup = IPv4HostLookup::make("tovrin", 3s, held.resolver());
    std::weak_ptr<IPv4HostLookup> alive = lookup;
    auto task = lookUp(std::move(lookup));
    // Both the resolver call and the limit must be under way, so that the cancellation meets the
    // wait itself.
    ASSERT_TRUE(runUntil(loop, [&] { return held.calls() == 1 && clock.sleepers() == 1; }));
    task.cancel();
    EXPECT_THROW(runToEnd(loop, task), CancellationError);
    // The late answer and the limit both come after the cancellation, and neither may change the
    // result or keep the lookup alive.
    held.release({"192.168.1.20"});
    clock.advance(3s);
    EXPECT_TRUE(runUntil(loop, [&] { return alive.expired(); }));
    EXPECT_THROW(task.result(), CancellationError);
}

TEST_F(IPv4HostLookupTest, CallerCancelledBeforehandNeverReachesTheResolver)
{
    auto lookup = IPv4HostLookup::make("tovrin", 3s, held.resolver());
    Task<Addresses> task(loop.get_executor(), [lookup]() -> asio::awaitable<Addresses> {
        // This throws before value() is called, so the resolver is never asked.
        co_await checkCancellation();
        co_return co_await lookup->value();
    });
    task.cancel();
    EXPECT_THROW(runToEnd(loop, task), CancellationError);
    EXPECT_EQ(held.calls(), 0);
}

TEST_F(IPv4HostLookupTest, FinishedLookupAnswersASecondCallWithCancellation)
{
    auto lookup = IPv4HostLookup::make("tovrin", 3s, held.resolver());
    held.release({"10.0.0.2"});
    EXPECT_EQ(runToEnd(loop, lookUp(lookup)), (Addresses{"10.0.0.2"}));
    // A lookup serves a single value() call. The second one throws and does not ask the resolver
    // again, so the count stays at 1.
    EXPECT_THROW(runToEnd(loop, lookUp(lookup)), CancellationError);
    EXPECT_EQ(held.calls(), 1);
}

}
}
