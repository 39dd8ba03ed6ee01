/*
 * Tests how one host is chosen from a device's hosts by running a verify callback on them. A
 * stored winner answers at once; otherwise the hosts race, the first to verify wins and is stored,
 * and the rest are cancelled. If none verifies, the highest-ranked rejection is thrown. Tailscale
 * addresses get a head start of one second when other hosts are present too. ManualClock supplies
 * the time: a test starts a task, advances to the moment of interest and then looks at the result,
 * the callback counts and the stored winners.
 */
#include "kit/devices/NativeEndpointResolver.h"

#include "core/Cancellation.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::runToEnd;
using testing::runUntilIdle;
using Tovrind::Target;

// How each host answers the verify callback, and after how long.
class ScriptedHosts {
public:
    // With the defaults, a host verifies after its delay and ends at once when cancelled.
    struct Script {
        Duration delay;
        EndpointVerification answer = EndpointVerification::verified();
        // How long a cancelled callback takes to end.
        Duration lingerWhenCancelled = Duration::zero();
    };

    // Replaces an earlier script for the same host, so a table of cases can reuse host names.
    void script(const std::string& host, Script script) { scripts_.insert_or_assign(host, std::move(script)); }

    EndpointVerifier verifier()
    {
        // The callback captures this object, which must outlive the tasks using it. The strings
        // are taken by value so that they live on in the coroutine while it sleeps.
        return [this](std::string host, std::string deviceId) { return verify(std::move(host), std::move(deviceId)); };
    }

    int calls(const std::string& host) const { return calls_.contains(host) ? calls_.at(host) : 0; }
    int cancellations(const std::string& host) const { return cancellations_.contains(host) ? cancellations_.at(host) : 0; }

private:
    asio::awaitable<EndpointVerification> verify(std::string host, std::string deviceId)
    {
        EXPECT_EQ(deviceId, "device-1");
        // Counted under the exact spelling that the resolver passes, so the counts also tell
        // "Tovrin.local" from "tovrin.local".
        ++calls_[host];
        // A copy, so that replacing the script during the sleep does not affect this call. A host
        // without a script makes at() throw.
        const Script script = scripts_.at(host);
        // C++ does not allow co_await inside a catch handler, so the handler only sets this flag
        // and the lingering follows after it.
        bool cancelled = false;
        try {
            co_await sleepFor(script.delay);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        if (!cancelled)
            co_return script.answer;
        ++cancellations_[host];
        // Cancellation is a flag that stays set, so lingering waits on a task nobody cancels.
        Task<void> linger(co_await asio::this_coro::executor, sleepFor(script.lingerWhenCancelled));
        co_await linger.value();
        co_return EndpointVerification::unavailable();
    }

    std::map<std::string, Script> scripts_;
    std::map<std::string, int> calls_;
    std::map<std::string, int> cancellations_;
};

// The result of a finished resolution: its host or the error it threw.
using Resolved = std::variant<std::string, EndpointRejection, EndpointResolutionError>;

// Gives readable text for failure messages; the comparison itself uses the Resolved values.
std::string describe(const Resolved& resolved)
{
    if (auto* host = std::get_if<std::string>(&resolved))
        return "host " + *host;
    if (auto* rejection = std::get_if<EndpointRejection>(&resolved))
        return "rejection " + std::to_string(rejection->rank()) + " " + rejection->message();
    return "unavailable";
}

// Expects a finished task. The two expected errors become values, so that a table can list them
// beside host names; an exception of another type passes through.
Resolved resultOf(const Task<std::string>& task)
{
    try {
        return task.result();
    } catch (const EndpointRejection& rejection) {
        return rejection;
    } catch (const EndpointResolutionError& error) {
        return error;
    }
}

class NativeEndpointResolverTest : public ::testing::Test {
protected:
    Task<std::string> resolve(std::vector<std::string> hosts, std::optional<std::string> excluding = std::nullopt)
    {
        return resolveOn(resolver, std::move(hosts), std::move(excluding));
    }

    Task<std::string> resolveOn(NativeEndpointResolver& on, std::vector<std::string> hosts,
                                std::optional<std::string> excluding = std::nullopt)
    {
        // The hosts and the exclusion are copied into the task, but the resolver is held by
        // reference and has to outlive it.
        return Task<std::string>(loop.get_executor(), [&on, hosts, excluding, verify = scripted.verifier()]() {
            return on.resolve(Target("device-1", hosts), excluding, verify);
        });
    }

    // Resolves once to make `host` the device's winner.
    void remember(const std::string& host)
    {
        // This costs one callback call, so tests that count calls to `host` afterwards start from
        // 1.
        scripted.script(host, {.delay = 10ms});
        auto task = resolve({host});
        clock.advance(10ms);
        ASSERT_EQ(runToEnd(loop, task), host);
    }

    asio::io_context loop;
    ManualClock clock{loop};
    NativeEndpointResolver resolver;
    ScriptedHosts scripted;
};

TEST(TovrindTargetTest, KeepsEachHostOnceAsFirstWritten)
{
    // The empty host is dropped, and repeated hosts are found without regard to case. The first
    // spelling is kept and equality compares it exactly, so "Tovrin.local" and "tovrin.local" make
    // different targets.
    Target target("device-1", {"Tovrin.local", "", "TOVRIN.LOCAL", "10.0.0.2", "tovrin.local"});
    EXPECT_EQ(target.deviceId, "device-1");
    EXPECT_EQ(target.hosts, (std::vector<std::string>{"Tovrin.local", "10.0.0.2"}));
    EXPECT_EQ(target, Target("device-1", {"Tovrin.local", "10.0.0.2"}));
    EXPECT_NE(target, Target("device-1", {"tovrin.local", "10.0.0.2"}));
    EXPECT_NE(target, Target("device-2", {"Tovrin.local", "10.0.0.2"}));
}

TEST_F(NativeEndpointResolverTest, CachedWinnerAnswersWithoutVerifyingAsStored)
{
    remember("Tovrin.local");
    scripted.script("10.0.0.2", {.delay = 10ms});
    // The stored winner is matched without regard to case and returned in its stored spelling,
    // ahead of the host listed first. The clock is not advanced: a verification would need 10 ms
    // and leave the task unfinished.
    auto task = resolve({"10.0.0.2", "TOVRIN.LOCAL"});
    runUntilIdle(loop);
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(task.result(), "Tovrin.local");
    EXPECT_EQ(scripted.calls("10.0.0.2"), 0);
    EXPECT_EQ(scripted.calls("Tovrin.local"), 1);
}

TEST_F(NativeEndpointResolverTest, ExcludingTheWinnerRacesTheOtherHostsAndReplacesIt)
{
    remember("Tovrin.local");
    scripted.script("10.0.0.2", {.delay = 10ms});
    auto task = resolve({"Tovrin.local", "10.0.0.2"}, "tovrin.LOCAL");
    clock.advance(10ms);
    EXPECT_EQ(runToEnd(loop, task), "10.0.0.2");
    EXPECT_EQ(scripted.calls("Tovrin.local"), 1);
    EXPECT_EQ(resolver.winners().at("device-1"), "10.0.0.2");
}

TEST_F(NativeEndpointResolverTest, NoCandidateLeftIsUnavailableWithoutVerifying)
{
    scripted.script("tovrin.local", {.delay = 10ms});
    // Neither resolution needs the clock to move: the exclusion empties the first list, and
    // dropping the empty host empties the second.
    EXPECT_THROW(runToEnd(loop, resolve({"tovrin.local"}, "TOVRIN.local")), EndpointResolutionError);
    EXPECT_THROW(runToEnd(loop, resolve({""})), EndpointResolutionError);
    EXPECT_EQ(scripted.calls("tovrin.local"), 0);
    EXPECT_EQ(std::string(EndpointResolutionError::unavailable().what()), "Couldn’t reach this Tovrin");
}

TEST_F(NativeEndpointResolverTest, HighestRankedRejectionWinsUnlessAHostVerifies)
{
    using Script = ScriptedHosts::Script;
    const auto trust = [](std::string message) { return EndpointVerification::rejected(EndpointRejection::trust(message)); };
    const auto storage = EndpointVerification::rejected(EndpointRejection::storage("storage"));
    const auto protocol = EndpointVerification::rejected(EndpointRejection::protocolFailure("protocol"));
    const auto unavailable = EndpointVerification::unavailable();
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, Script>> hosts;
        Resolved expected;
    };
    // The cases rank storage above trust, trust above protocol failure, and unavailable below them
    // all. Between equal ranks the earlier in time wins, not the earlier in the list: "first" at
    // 10 ms beats "second" at 20 ms. Beside a Tailscale host the others start later, so its
    // rejection after 10 ms still precedes a local one that takes 1 ms.
    const std::vector<Case> cases = {
        {"trust then storage", {{"a.local", {10ms, trust("trust")}}, {"b.local", {20ms, storage}}}, EndpointRejection::storage("storage")},
        {"storage then trust", {{"a.local", {10ms, storage}}, {"b.local", {20ms, trust("trust")}}}, EndpointRejection::storage("storage")},
        {"equal ranks keep the first", {{"a.local", {20ms, trust("second")}}, {"b.local", {10ms, trust("first")}}},
         EndpointRejection::trust("first")},
        {"protocol then trust", {{"a.local", {10ms, protocol}}, {"b.local", {20ms, trust("trust")}}}, EndpointRejection::trust("trust")},
        {"a rejection does not end the race", {{"a.local", {10ms, storage}}, {"b.local", {50ms}}}, std::string("b.local")},
        {"all unavailable", {{"a.local", {10ms, unavailable}}, {"b.local", {20ms, unavailable}}}, EndpointResolutionError::unavailable()},
        {"tailscale protocol, others unavailable", {{"100.64.0.1", {10ms, protocol}}, {"a.local", {20ms, unavailable}}},
         EndpointRejection::protocolFailure("protocol")},
        {"tailscale trust, other storage", {{"100.64.0.1", {10ms, trust("trust")}}, {"a.local", {10ms, storage}}},
         EndpointRejection::storage("storage")},
        {"tailscale storage, other trust", {{"100.64.0.1", {10ms, storage}}, {"a.local", {10ms, trust("trust")}}},
         EndpointRejection::storage("storage")},
        {"tailscale trust first on equal rank", {{"100.64.0.1", {10ms, trust("tailscale")}}, {"a.local", {1ms, trust("local")}}},
         EndpointRejection::trust("tailscale")},
        {"tailscale unavailable, other trust", {{"100.64.0.1", {10ms, unavailable}}, {"a.local", {10ms, trust("trust")}}},
         EndpointRejection::trust("trust")},
        {"tailscale rejected, other verified", {{"100.64.0.1", {10ms, storage}}, {"a.local", {10ms}}}, std::string("a.local")},
    };
    for (const auto& c : cases) {
        // A new resolver for each case, since all use the same device and a winner stored earlier
        // would answer from the cache. It is declared before the task that refers to it.
        NativeEndpointResolver fresh;
        std::vector<std::string> hosts;
        for (const auto& [host, script] : c.hosts) {
            scripted.script(host, script);
            hosts.push_back(host);
        }
        auto task = resolveOn(fresh, hosts);
        // Enough for the mixed cases as well, because the head start ends as soon as the Tailscale
        // host has answered: 10 ms for it and 10 ms for the other make 20 ms. Waiting out the full
        // window would take the second host past 1 s and leave the task unfinished.
        clock.advance(1s);
        ASSERT_TRUE(task.isFinished()) << c.name;
        const Resolved resolved = resultOf(task);
        EXPECT_EQ(resolved, c.expected) << c.name << ": " << describe(resolved);
        // Only a verified host is stored as winner; a rejection or an unreachable device leaves
        // nothing behind.
        EXPECT_EQ(fresh.winners().size(), std::holds_alternative<std::string>(resolved) ? 1u : 0u) << c.name;
        EXPECT_EQ(fresh.resolutionsInProgress(), 0u) << c.name;
    }
}

TEST_F(NativeEndpointResolverTest, TailscaleVerifyingWithinTheWindowBeatsAFasterLocalHost)
{
    scripted.script("100.100.1.2", {.delay = 900ms});
    scripted.script("tovrin.local", {.delay = 100ms});
    auto task = resolve({"tovrin.local", "100.100.1.2"});
    clock.advance(899ms);
    EXPECT_FALSE(task.isFinished());
    clock.advance(1ms);
    EXPECT_EQ(runToEnd(loop, task), "100.100.1.2");
    // The Tailscale host is asked alone at first and verifies at 900 ms, inside the window, so the
    // faster local host is never called.
    EXPECT_EQ(scripted.calls("tovrin.local"), 0);
}

TEST_F(NativeEndpointResolverTest, SlowTailscaleRacesWithEveryoneAfterTheWindow)
{
    scripted.script("100.100.1.2", {.delay = 1500ms});
    scripted.script("tovrin.tailnet.ts.net", {.delay = 100ms});
    auto task = resolve({"100.100.1.2", "tovrin.tailnet.ts.net"});
    clock.advance(1099ms);
    EXPECT_FALSE(task.isFinished());
    EXPECT_EQ(scripted.calls("100.100.1.2"), 2);
    EXPECT_EQ(scripted.cancellations("100.100.1.2"), 1);
    clock.advance(1ms);
    EXPECT_EQ(runToEnd(loop, task), "tovrin.tailnet.ts.net");
}

TEST_F(NativeEndpointResolverTest, WithoutBothKindsOfHostAllRaceAtOnce)
{
    const std::vector<std::vector<std::string>> hostLists = {{"100.64.0.1", "100.127.0.2"}, {"tovrin.local", "192.168.1.20"}};
    for (const auto& hosts : hostLists) {
        NativeEndpointResolver fresh;
        scripted.script(hosts[0], {.delay = 500ms});
        scripted.script(hosts[1], {.delay = 200ms});
        auto task = resolveOn(fresh, hosts);
        clock.advance(200ms);
        EXPECT_EQ(runToEnd(loop, task), hosts[1]);
        EXPECT_EQ(scripted.cancellations(hosts[0]), 1);
    }
}

TEST_F(NativeEndpointResolverTest, RaceEndsOnlyWhenTheCancelledCallbacksHaveEnded)
{
    scripted.script("tovrin.local", {.delay = 100ms});
    scripted.script("192.168.1.20", {.delay = 10s, .lingerWhenCancelled = 200ms});
    auto task = resolve({"tovrin.local", "192.168.1.20"});
    // The winner is known at 100 ms, but the cancelled callback takes another 200 ms to end, so
    // the result comes at 300 ms and not before.
    clock.advance(299ms);
    EXPECT_FALSE(task.isFinished());
    clock.advance(1ms);
    EXPECT_EQ(runToEnd(loop, task), "tovrin.local");
}

TEST_F(NativeEndpointResolverTest, ConcurrentCallersShareOneRace)
{
    scripted.script("Tovrin.local", {.delay = 100ms});
    scripted.script("10.0.0.2", {.delay = 200ms});
    auto first = resolve({"Tovrin.local", "10.0.0.2"});
    // The same hosts in another order and spelling count as the same race, so each host is
    // verified once for both callers.
    auto joining = resolve({"10.0.0.2", "tovrin.LOCAL"});
    runUntilIdle(loop);
    EXPECT_EQ(resolver.resolutionsInProgress(), 1u);
    clock.advance(100ms);
    EXPECT_EQ(runToEnd(loop, first), "Tovrin.local");
    EXPECT_EQ(runToEnd(loop, joining), "Tovrin.local");
    EXPECT_EQ(scripted.calls("Tovrin.local"), 1);
    EXPECT_EQ(scripted.calls("10.0.0.2"), 1);
    EXPECT_EQ(resolver.resolutionsInProgress(), 0u);
}

TEST_F(NativeEndpointResolverTest, CallerWithAnExclusionNeverJoins)
{
    scripted.script("tovrin.local", {.delay = 100ms});
    auto first = resolve({"tovrin.local"});
    // The excluded host is not even in the list, yet having an exclusion keeps this caller out of
    // the race under way. The host is therefore verified twice.
    auto excluding = resolve({"tovrin.local"}, "192.168.9.9");
    clock.advance(100ms);
    EXPECT_EQ(runToEnd(loop, first), "tovrin.local");
    EXPECT_EQ(runToEnd(loop, excluding), "tovrin.local");
    EXPECT_EQ(scripted.calls("tovrin.local"), 2);
}

TEST_F(NativeEndpointResolverTest, CancelledCallerWaitsForTheResolutionAndRecordsNoWinner)
{
    scripted.script("tovrin.local", {.delay = 100ms});
    auto cancelled = resolve({"tovrin.local"});
    auto joining = resolve({"TOVRIN.local"});
    clock.advance(50ms);
    // Cancels the caller that began the race. The race goes on for the caller that joined, and the
    // callback sees no cancellation; the cancelled caller gets its error only when the race ends
    // at 100 ms.
    cancelled.cancel();
    runUntilIdle(loop);
    EXPECT_FALSE(cancelled.isFinished());
    clock.advance(50ms);
    EXPECT_THROW(runToEnd(loop, cancelled), CancellationError);
    EXPECT_EQ(runToEnd(loop, joining), "tovrin.local");
    EXPECT_EQ(scripted.cancellations("tovrin.local"), 0);
    // Although the joining caller received a verified host, the cancellation of the first caller
    // keeps it from being stored.
    EXPECT_TRUE(resolver.winners().empty());
    EXPECT_EQ(resolver.resolutionsInProgress(), 0u);
}

TEST_F(NativeEndpointResolverTest, WinnerIsRemovedForTheDeviceOrOnlyForItsHost)
{
    remember("Tovrin.local");
    resolver.removeWinner("device-1", "10.0.0.2");
    EXPECT_EQ(resolver.winners().at("device-1"), "Tovrin.local");
    resolver.removeWinner("device-1", "TOVRIN.LOCAL");
    EXPECT_TRUE(resolver.winners().empty());
    remember("Tovrin.local");
    resolver.removeWinner("device-1");
    EXPECT_TRUE(resolver.winners().empty());
}

}
}
