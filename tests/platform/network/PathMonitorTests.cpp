/*
 * Runs PathMonitor against real kernel messages in a network namespace of its own, while a manual
 * clock decides when its quiet window ends. A test takes the first path, changes the network with
 * ip commands, lets the window pass and looks at what the sequence gives. Waits that should stay
 * open are kept as tasks, so a test can ask whether they have finished. The order matters: the
 * namespace exists first, then the monitor is made inside it, then changes follow.
 */
#include "platform/network/PathMonitor.h"

#include "tests/support/ManualClockTest.h"
#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tovrin::platform::network {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Path's namespace and
// outside the unnamed one below. A route without a gateway prints "-".
void PrintTo(const Path& path, std::ostream* out)
{
    for (const auto& link : path.upLinks)
        *out << "link " << link.index << " " << link.name << "; ";
    for (const auto& address : path.addresses)
        *out << "address " << address.address << "/" << address.prefixLength << " on " << address.interfaceIndex << "; ";
    for (const auto& route : path.defaultRoutes)
        *out << "default via " << route.gateway.value_or("-") << " on " << route.interfaceIndex << "; ";
}

namespace {

using namespace std::chrono_literals;
using Family = Path::Family;

// The monitor's quiet window, which the manual clock passes.
constexpr auto quietWindow = 100ms;

// One entry must match in both address and prefix length. The address is compared as text, so an
// IPv6 one has to be written in its short form, such as "::1".
bool hasAddress(const Path& path, const std::string& address, int prefixLength)
{
    return std::ranges::any_of(path.addresses, [&](const Path::Address& candidate) {
        return candidate.address == address && candidate.prefixLength == prefixLength;
    });
}

bool hasDefaultRoute(const Path& path, Family family, int interfaceIndex, const std::string& gateway)
{
    return std::ranges::any_of(path.defaultRoutes, [&](const Path::Route& route) {
        // The gateway is optional; a route without one equals no string and so never matches.
        return route.family == family && route.gateway == gateway && route.interfaceIndex == interfaceIndex;
    });
}

bool hasLink(const Path& path, const std::string& name)
{
    return std::ranges::any_of(path.upLinks, [&](const Path::Link& link) { return link.name == name; });
}

class PathMonitorNetlinkTest : public testing::ManualClockTest {
protected:
    void SetUp() override
    {
        std::string whyNot;
        space = testing::NetworkNamespace::create(whyNot);
        // A fatal failure here keeps the test body from running, so the tests can use the
        // namespace without checking it.
        ASSERT_TRUE(space) << "no network namespace: " << whyNot;
    }

    void watch()
    {
        // A netlink socket belongs to the namespace it was opened in, so the monitor has to be
        // created inside; the loop can then be run from outside.
        space->inside([&] { monitor = std::make_unique<PathMonitor>(loop.get_executor()); });
    }

    Path nextPath()
    {
        auto path = testing::runToEnd(loop, monitor->next());
        EXPECT_TRUE(path) << "the sequence ended";
        // An ended sequence gives an empty path, so the caller's own checks fail instead of
        // reading an empty optional.
        return path.value_or(Path{});
    }

    // Starts the wait on the loop without running it to its end, for tests that must see that no
    // path comes.
    Task<std::optional<Path>> awaitNext() { return Task<std::optional<Path>>(loop.get_executor(), monitor->next()); }

    // Lets the monitor take in a change the test made: the kernel's messages, its quiet window
    // on the manual clock, then its reading of the network.
    void passQuietWindow()
    {
        // A sleeper on the clock is the sign that the monitor heard a change and began its window.
        // Advancing the clock earlier would pass no window at all.
        ASSERT_TRUE(testing::runUntil(loop, [&] { return clock.sleepers() > 0; })) << "the monitor heard of no change";
        // Messages that come in late can begin another window, so the clock moves on by 100 ms
        // until nobody sleeps.
        while (clock.sleepers() > 0)
            clock.advance(quietWindow);
        // The path is ready only after the monitor has read the network, which happens on the
        // loop.
        testing::runUntilIdle(loop);
    }

    std::unique_ptr<testing::NetworkNamespace> space;
    // Declared after the namespace, so the monitor is destroyed first.
    std::unique_ptr<PathMonitor> monitor;
};

TEST_F(PathMonitorNetlinkTest, FirstPathIsTheNetworkAsWatchingBegan)
{
    // Made before watching begins, so no message tells of these two; the first path can have them
    // only from a reading of the network.
    ASSERT_TRUE(space->ip({"addr", "add", "10.20.0.1/24", "dev", "lo"}));
    ASSERT_TRUE(space->ip({"route", "add", "default", "via", "10.20.0.2", "dev", "lo"}));
    watch();
    auto first = nextPath();
    // The loopback interface has index 1 in a new namespace and is the only link in it.
    EXPECT_EQ(first.upLinks, (std::vector<Path::Link>{{1, "lo"}}));
    EXPECT_TRUE(hasAddress(first, "127.0.0.1", 8)) << ::testing::PrintToString(first);
    EXPECT_TRUE(hasAddress(first, "::1", 128)) << ::testing::PrintToString(first);
    EXPECT_TRUE(hasAddress(first, "10.20.0.1", 24)) << ::testing::PrintToString(first);
    EXPECT_EQ(first.defaultRoutes, (std::vector<Path::Route>{{Family::ipv4, 1, "10.20.0.2"}}));

    // Without a change the next wait has to stay open rather than give the first path again.
    auto second = awaitNext();
    testing::runUntilIdle(loop);
    EXPECT_FALSE(second.isFinished()) << "nothing changed";
}

TEST_F(PathMonitorNetlinkTest, EachChangeGivesOnePathOnceTheNetworkIsQuiet)
{
    // The commands are run as one batch, and the predicate must hold for the path that follows.
    // The changes build on each other: the last one takes back the first two.
    struct Change {
        std::vector<std::string> commands;
        std::function<bool(const Path&)> shows;
    };
    // The veth links make no addresses of their own, so the kernel's later news of their carrier
    // changes no path.
    const Change changes[] = {
        {{"addr add 10.20.0.1/24 dev lo"}, [](const Path& p) { return hasAddress(p, "10.20.0.1", 24); }},
        {{"route add default via 10.20.0.2 dev lo"}, [](const Path& p) { return hasDefaultRoute(p, Family::ipv4, 1, "10.20.0.2"); }},
        {{"link add veth0 type veth peer name veth1", "link set veth0 addrgenmode none", "link set veth1 addrgenmode none",
          "link set veth0 up", "link set veth1 up"},
         [](const Path& p) { return hasLink(p, "veth0") && hasLink(p, "veth1"); }},
        {{"addr add fd00::1/64 dev veth0 nodad"}, [](const Path& p) { return hasAddress(p, "fd00::1", 64); }},
        {{"route add ::/0 via fd00::2 dev veth0"},
         [](const Path& p) { return std::ranges::any_of(p.defaultRoutes, [](const Path::Route& r) {
                                 return r.family == Family::ipv6 && r.gateway == "fd00::2";
                             }); }},
        {{"route del default via 10.20.0.2 dev lo", "addr del 10.20.0.1/24 dev lo"},
         [](const Path& p) { return !hasAddress(p, "10.20.0.1", 24) && !hasDefaultRoute(p, Family::ipv4, 1, "10.20.0.2"); }},
    };
    watch();
    nextPath();
    for (const auto& change : changes) {
        SCOPED_TRACE(change.commands.front());
        auto next = awaitNext();
        // Brings the task to its wait before the network changes.
        testing::runUntilIdle(loop);
        ASSERT_TRUE(space->ipBatch(change.commands));
        ASSERT_TRUE(testing::runUntil(loop, [&] { return clock.sleepers() > 0; })) << "the monitor heard of no change";
        // At 99 of 100 ms the path must still be held back; the helper below then passes the rest.
        clock.advance(quietWindow - 1ms);
        EXPECT_FALSE(next.isFinished()) << "a path before the network was quiet";
        passQuietWindow();
        ASSERT_TRUE(next.isFinished());
        auto path = next.result();
        ASSERT_TRUE(path);
        EXPECT_TRUE(change.shows(*path)) << ::testing::PrintToString(*path);

        // The veth change has five commands and still may give only one path.
        auto after = awaitNext();
        testing::runUntilIdle(loop);
        EXPECT_FALSE(after.isFinished()) << "one change gave two paths";
        // Ends this wait before the next round begins its own, so that two don't compete for one
        // path.
        after.cancel();
        testing::runUntilIdle(loop);
    }
}

TEST_F(PathMonitorNetlinkTest, ChangeThatLeavesThePathAsItWasGivesNothing)
{
    watch();
    nextPath();
    auto next = awaitNext();
    // The kernel reports this route, so a quiet window does begin, but the path read after it
    // equals the last one given.
    ASSERT_TRUE(space->ipBatch({"route add 10.30.0.0/16 dev lo"}));
    passQuietWindow();
    EXPECT_FALSE(next.isFinished()) << "a route that is not a default route is no change";
    // Both commands fall into one window, and the reading after it finds the network as it was.
    ASSERT_TRUE(space->ipBatch({"addr add 10.40.0.1/24 dev lo", "addr del 10.40.0.1/24 dev lo"}));
    passQuietWindow();
    EXPECT_FALSE(next.isFinished()) << "a change undone at once is no change";

    // The same task that stayed open twice now finishes, which shows it was waiting all along and
    // had not merely stalled.
    ASSERT_TRUE(space->ipBatch({"addr add 10.50.0.1/24 dev lo"}));
    passQuietWindow();
    ASSERT_TRUE(next.isFinished());
    EXPECT_TRUE(hasAddress(next.result().value(), "10.50.0.1", 24));
}

TEST_F(PathMonitorNetlinkTest, BusyConsumerFindsOnlyTheNewestPath)
{
    watch();
    nextPath();
    ASSERT_TRUE(space->ipBatch({"addr add 10.60.0.1/24 dev lo"}));
    passQuietWindow();
    ASSERT_TRUE(space->ipBatch({"addr add 10.60.0.2/24 dev lo"}));
    passQuietWindow();
    auto newest = nextPath();
    EXPECT_TRUE(hasAddress(newest, "10.60.0.1", 24) && hasAddress(newest, "10.60.0.2", 24)) << ::testing::PrintToString(newest);
    auto after = awaitNext();
    testing::runUntilIdle(loop);
    EXPECT_FALSE(after.isFinished()) << "an older path was kept";
}

// More changes than the monitor's socket holds while the loop is busy: the kernel drops messages
// and says so, and the monitor reads the whole network again.
TEST_F(PathMonitorNetlinkTest, FloodOfChangesIsReadAgainAndWatchingGoesOn)
{
    watch();
    nextPath();
    std::vector<std::string> lines;
    for (int third = 0; third < 12; ++third)
        for (int fourth = 1; fourth <= 250; ++fourth)
            lines.push_back("addr add 10.70." + std::to_string(third) + "." + std::to_string(fourth) + "/32 dev lo");
    // The loop doesn't run during the batch, so the messages pile up in the socket.
    ASSERT_TRUE(space->ipBatch(lines));
    passQuietWindow();
    auto flooded = nextPath();
    EXPECT_EQ(std::ranges::count_if(flooded.addresses, [](const Path::Address& a) { return a.address.starts_with("10.70."); }),
              3000);

    // After the reading of the whole network, a single change must be heard as before.
    ASSERT_TRUE(space->ipBatch({"addr add 10.80.0.1/24 dev lo"}));
    passQuietWindow();
    EXPECT_TRUE(hasAddress(nextPath(), "10.80.0.1", 24));
}

TEST_F(PathMonitorNetlinkTest, SequenceEndsWithTheMonitor)
{
    watch();
    nextPath();
    // The wait is open when the monitor goes; it must end with an empty optional instead of
    // hanging.
    auto next = awaitNext();
    testing::runUntilIdle(loop);
    monitor.reset();
    EXPECT_EQ(testing::runToEnd(loop, next), std::nullopt);
}

}
}
