/*
 * Runs manual discovery from typed text to its outcome, against simulated devices, scripted name
 * lookups and a clock the tests move by hand. The fixture starts an attempt as a task on the
 * test's loop and folds result, error or cancellation into one short string that a test can
 * compare. Timing tests first run the loop until the step they mean is waiting, and advance the
 * clock after that, so that a limit is counted from a known moment. Request counts on the
 * simulated hosts show which attempts reached the network.
 */
#include "kit/api/discovery/ManualDiscovery.h"

#include "core/Json.h"
#include "kit/api/discovery/ManualDiscoveryError.h"
#include "kit/api/sessions/Keychain.h"
#include "platform/log/Logger.h"
#include "tests/support/BusyWorkers.h"
#include "tests/support/HeldResolver.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"
#include "tests/support/UnansweredListener.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin::Tovrind {
namespace {

using namespace std::chrono_literals;
using testing::DeviceReply;

// The name asked for is ignored, so each lookup gets the same list. The list is captured by value,
// so the resolver may outlive the argument it was made from.
IPv4HostLookup::Resolver answering(std::vector<std::string> addresses)
{
    return [addresses](const std::string&) { return addresses; };
}

// The default for attempts that should need no lookup. A call fails the test, yet still returns an
// empty list, so the attempt can run on to an end.
IPv4HostLookup::Resolver unused()
{
    return [](const std::string&) -> std::vector<std::string> {
        ADD_FAILURE() << "nothing is looked up";
        return {};
    };
}

// What any web server answers, a router's or a printer's: a page of its own.
DeviceReply webPage()
{
    DeviceReply reply;
    reply.body = "<!DOCTYPE html><html><body>Welcome</body></html>";
    reply.headers = {{"Content-Type", "text/html"}};
    // With a Content-Length the client knows where the page ends and need not wait for the
    // connection to close.
    reply.framing = DeviceReply::Framing::contentLength;
    return reply;
}

class ManualDiscoveryTest : public testing::ManualClockTest {
protected:
    // Runs the task to its end: "device <id> at <host>" (with " and its authority" when one came
    // with it), "update <host>", "invalid", "none" or "cancelled".
    std::string describe(const Task<ManualDiscoveryResult>& task)
    {
        try {
            // A failed or cancelled task comes out of runToEnd as an exception, which the handlers
            // below turn into words. An exception of another type passes through and fails the
            // test.
            auto result = tovrin::testing::runToEnd(loop, task);
            if (auto* update = std::get_if<UpdateRequiredDevice>(&result))
                return "update " + update->host;
            // If the result held neither alternative, std::get would throw and the test would
            // fail.
            const auto& device = std::get<IdentifiedDevice>(result);
            return "device " + device.id() + " at " + device.host() +
                   (device.candidateCACertificate() ? " and its authority" : "");
        } catch (const ManualDiscoveryError& error) {
            return error.kind() == ManualDiscoveryError::Kind::invalidAddress ? "invalid" : "none";
        } catch (const CancellationError&) {
            return "cancelled";
        }
    }

    // Returns without waiting for the end, so a test can move the clock, cancel, or run a second
    // attempt while this one is pending.
    Task<ManualDiscoveryResult> start(std::string address, IPv4HostLookup::Resolver resolver = unused(),
                                      std::set<std::string> known = {})
    {
        return {loop.get_executor(), discoverManually(std::move(address), std::move(known), std::move(resolver))};
    }

    // Nothing here advances the clock, so this suits attempts that end without a limit having to
    // pass.
    std::string discover(std::string address, IPv4HostLookup::Resolver resolver = unused(), std::set<std::string> known = {})
    {
        return describe(start(std::move(address), std::move(resolver), std::move(known)));
    }

    static DeviceReply version(const std::string& name, const std::string& text)
    {
        return DeviceReply::result(json::Json{{"version", text}, {"name", name}}.dump());
    }

    testing::ScriptedKeychain keychain;
    testing::MultiHostDevice device{{"192.168.1.20", "100.101.102.103"}};
    // Built from the id of `device`, so it has to stay declared after it: members are initialised
    // in the order of declaration.
    std::string found = "device " + device.deviceId + " at ";
};

TEST_F(ManualDiscoveryTest, TypedAddressesAndNamesLeadToTheDevice)
{
    // Surrounding spaces, an upper-case scheme and the closing slash are all removed: the host
    // reported is the bare 192.168.1.20.
    EXPECT_EQ(discover(" HTTPS://192.168.1.20/ "), found + "192.168.1.20 and its authority");
    EXPECT_EQ(discover("100.101.102.103"), found + "100.101.102.103 and its authority");
    EXPECT_EQ(discover("tovrin", answering({"203.0.113.5", "192.168.1.20"})), found + "192.168.1.20 and its authority");
    // For a .ts.net name the choice turns round: the LAN address comes first, but the Tailscale
    // address is the one used.
    EXPECT_EQ(discover("tovrin.tail1234.ts.net", answering({"192.168.1.20", "100.101.102.103"})),
              found + "100.101.102.103 and its authority");

    // Once the device is pinned and its id is passed as known, it is identified through the stored
    // authority, so the result brings no new one.
    device.pin();
    EXPECT_EQ(discover("192.168.1.20", unused(), {device.deviceId}), found + "192.168.1.20");
}

TEST_F(ManualDiscoveryTest, RefusedAddressesAndEmptyLookupsSendNothing)
{
    // These go through the default resolver, so a lookup for one of them would fail the test too.
    // The URL holds the device's own address, which shows that it is refused for its form and not
    // for its host.
    for (const char* typed : {"", "203.0.113.5", "127.0.0.1", "tovrin.example.com", "http://192.168.1.20:80/", "a..b"})
        EXPECT_EQ(discover(typed), "invalid") << typed;
    // The name is acceptable here and the lookup runs, so the outcome is "none" and not "invalid":
    // the answer just holds no usable address.
    EXPECT_EQ(discover("tovrin", answering({"203.0.113.5"})), "none");
    EXPECT_EQ(discover("tovrin", answering({})), "none");
    EXPECT_EQ(discover("tovrin.tail1234.ts.net", answering({"192.168.1.20"})), "none");
    EXPECT_EQ(device.requestCount(), 0u);
}

TEST_F(ManualDiscoveryTest, ALookupThatHangsEndsAfterThreeSecondsAndCancellationAtOnce)
{
    testing::HeldResolver held;
    auto hanging = start("tovrin", held.resolver());
    // Both conditions matter: the lookup has begun and its limit is already asleep on the clock.
    // Advancing earlier could leave the limit to start after the jump, and it would then end too
    // late.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return held.calls() == 1 && clock.sleepers() == 1; }));
    // 2900 ms leaves the lookup pending; the next 100 ms bring it to the 3 s limit.
    clock.advance(2900ms);
    EXPECT_FALSE(hanging.isFinished());
    clock.advance(100ms);
    EXPECT_EQ(describe(hanging), "none");

    // A resolver of its own, since the call count of the first one already stands at 1.
    testing::HeldResolver second;
    auto cancelled = start("tovrin", second.resolver());
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return second.calls() == 1; }));
    // The clock is not moved after this, so the end has to come from the cancellation and not from
    // the limit.
    cancelled.cancel();
    EXPECT_EQ(describe(cancelled), "cancelled");
}

TEST_F(ManualDiscoveryTest, AWebServerIsNoDeviceAtOnceHoweverBusyTheWorkers)
{
    testing::SimulatedDevice web({.names = {"192.168.1.40"}});
    web.serveAs("192.168.1.40");
    for (const char* procedure : {"system.localHttpsIdentity", "system.version"})
        web.replyTo(procedure, {webPage()});
    testing::BusyWorkers busy;
    // The clock stands still: an attempt that waited for any limit would not end.
    EXPECT_EQ(discover("router", answering({"192.168.1.40"})), "none");
    EXPECT_EQ(discover("192.168.1.40"), "none");
    // Two attempts with two procedures each make four requests: the web page is refused as an
    // identity, then again as a version answer.
    EXPECT_EQ(web.received().size(), 4u);
    // Read last, so that both attempts are known to have ended while the work queued behind the
    // busy workers was still waiting.
    EXPECT_FALSE(busy.laterWorkRan());
}

TEST_F(ManualDiscoveryTest, StepsThatNeverAnswerEndTheAttemptWithinTheirLimitsAddedUp)
{
    testing::SimulatedDevice silent({.names = {"192.168.1.41"}});
    silent.serveAs("192.168.1.41");
    for (const char* procedure : {"system.localHttpsIdentity", "system.version"})
        silent.replyTo(procedure, {testing::neverAnswered()});
    testing::HeldResolver hanging;
    testing::BusyWorkers busy;
    struct Case {
        const char* typed;
        IPv4HostLookup::Resolver resolver;
        // The sum of the limits of the steps that run one after another, such as 3 s + 2 s = 5 s.
        Duration limits;
        // Chooses the sign that the attempt has begun: a request at the silent host, or a lookup
        // that is being held.
        bool reachesTheHost;
    };
    const std::vector<Case> cases = {
        {"tovrin", hanging.resolver(), 3s, false},  // the lookup
        {"192.168.1.41", unused(), 3s + 2s, true},  // the identity fetch, then the version probe
        {"silent", answering({"192.168.1.41"}), 3s + 2s, true},  // a lookup at once, then both
    };
    // An attempt's first request; a request of the attempt before may still come in late.
    auto identityFetches = [&] {
        return std::ranges::count_if(silent.received(), [](const testing::ReceivedRequest& request) {
            return request.target.ends_with("/system.localHttpsIdentity");
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Taken before the attempt starts, because the silent host keeps its requests from one
        // case to the next.
        const auto before = identityFetches();
        auto attempt = start(c.typed, c.resolver);
        // The first step is under way before the clock moves.
        ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] {
            // A held lookup sends no request, so the resolver's call and the one sleeping limit
            // stand in for it. The count of exactly 1 fits because a single case uses this
            // resolver.
            return c.reachesTheHost ? identityFetches() > before : hanging.calls() == 1 && clock.sleepers() == 1;
        }));
        // With limits of 5 s the attempt must still be open at 4999 ms and over at 5000 ms, so a
        // step that is skipped or given extra time shows up.
        clock.advance(c.limits - 1ms);
        EXPECT_FALSE(attempt.isFinished());
        clock.advance(1ms);
        // Lets the loop carry the expired limit through to the end of the task before isFinished
        // is read.
        tovrin::testing::runUntilIdle(loop);
        EXPECT_TRUE(attempt.isFinished());
        EXPECT_EQ(describe(attempt), "none");
    }
    EXPECT_FALSE(busy.laterWorkRan());
}

// An address on the network where nothing answers, as a mistyped one: each step is cut in its
// connect at its limit, and the failed identification leaves one line in the log, without the
// address. The device's address typed next is answered, round after round.
TEST_F(ManualDiscoveryTest, TheDevicesAddressAfterOneWhereNothingAnswersFindsTheDevice)
{
    testing::UnansweredListener nobody;
    nobody.serveAs("192.168.1.42");
    std::vector<std::string> logged;
    platform::log::redirect([&](const platform::log::Record& record) {
        if (record.category == "Identification")
            logged.push_back(record.message);
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        logged.clear();
        auto silent = start("192.168.1.42");
        // The identity fetch gets 3 s, then the version probe 2 s. Waiting for a sleeper before
        // each jump makes each limit count from the start of its own step.
        for (const Duration limit : {Duration(3s), Duration(2s)}) {
            ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return clock.sleepers() == 1; }));
            clock.advance(limit);
        }
        EXPECT_EQ(describe(silent), "none");
        // One line for the whole attempt, although two steps timed out in it.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].starts_with("Identification failed: host=<mask.hash: ")) << logged[0];
        EXPECT_TRUE(logged[0].ends_with("reason=The request timed out. (-1001)")) << logged[0];
        EXPECT_FALSE(logged[0].contains("192.168.1.42")) << logged[0];
        EXPECT_EQ(discover("192.168.1.20"), found + "192.168.1.20 and its authority");
        // The limits of the calls that ended pass, so that the next attempt's are the only ones.
        clock.advance(5s);
        // The next round waits for exactly one sleeper, so a limit left over from this round would
        // be mistaken for the new attempt's first step.
        ASSERT_EQ(clock.sleepers(), 0u);
    }
    platform::log::redirect(nullptr);
}

TEST_F(ManualDiscoveryTest, AnAttemptHeldPastTheNextOneKeepsToItsOwnAddress)
{
    // Another device at the first address, whose identity waits until the test lets it answer.
    testing::MultiHostDevice other{{"192.168.1.77"}};
    testing::ReplyGate gate;
    other.host("192.168.1.77").holdReplies("system.localHttpsIdentity", gate);
    // Pinned and known, the second device needs no identity request, while the first address
    // belongs to a device that is not in `known`.
    device.pin();
    const std::set<std::string> known{device.deviceId};

    auto first = start("192.168.1.77", unused(), known);
    // The request has arrived and is being held, so the first attempt is truly in progress when
    // the second one starts.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return gate.held() == 1; }));
    EXPECT_EQ(discover("192.168.1.20", unused(), known), found + "192.168.1.20");
    EXPECT_FALSE(first.isFinished());
    gate.open();
    // The late answer still gives the first attempt's own device and address. That device is
    // unknown, so its authority comes along.
    EXPECT_EQ(describe(first), "device " + other.deviceId + " at 192.168.1.77 and its authority");
    // Asked once more, to show that the late end of the first attempt did not disturb the pinned
    // device.
    EXPECT_EQ(discover("192.168.1.20", unused(), known), found + "192.168.1.20");
}

TEST_F(ManualDiscoveryTest, OnlyADeviceWithoutTheIdentityProcedureNeedsAnUpdate)
{
    // Software this old answers neither identity procedure (404), only system.version.
    testing::SimulatedDevice old({.names = {"192.168.1.30"}});
    old.serveAs("192.168.1.30");
    struct Case {
        const char* name;
        DeviceReply reply;
        std::string expected;
    };
    // A 64-byte version still counts as an old device and a 65-byte one does not. The name must be
    // right as well, and an error reply to the version request gives "none", as for a host that is
    // no device.
    const std::vector<Case> cases = {
        {"ours", version("tovrinOS 0.9", "0.9.1"), "update 192.168.1.30"},
        {"64-byte version", version("tovrinOS 0.9", std::string(64, '1')), "update 192.168.1.30"},
        {"65-byte version", version("tovrinOS 0.9", std::string(65, '1')), "none"},
        {"someone else's", version("printerOS 2", "2.0"), "none"},
        {"version refused", DeviceReply::error(404, "No such procedure"), "none"},
    };
    for (const auto& c : cases) {
        old.replyTo("system.version", {c.reply});
        EXPECT_EQ(discover("192.168.1.30"), c.expected) << c.name;
    }
}

TEST_F(ManualDiscoveryTest, ACurrentDeviceThatFailsIdentificationIsNotReportedAsTooOld)
{
    auto& lan = device.host("192.168.1.20");
    // In the test above a reply like this leads to "update"; here it is ready but must not be
    // used, since this device does have the identity procedure.
    lan.replyTo("system.version", {version("tovrinOS 1.4", "1.4.0")});

    // Known, but pinned with an authority it no longer has.
    const auto other = testing::TestCertificateAuthority("Other Authority").der();
    // Nothing has been pinned for this id in this test, so the foreign authority is the one that
    // gets stored.
    tovrin::testing::runToEnd(loop, Keychain::addLocalHTTPSCAIfAbsent(other, device.deviceId));
    EXPECT_EQ(discover("192.168.1.20", unused(), {device.deviceId}), "none");

    // Its HTTPS answer never comes through.
    lan.replyTo("system.discoveryInfo", {testing::droppedConnection()});
    // Without a known id the identity is fetched first, and that succeeds. The failure comes
    // later, at the dropped discoveryInfo answer, and still must not be taken for old software.
    EXPECT_EQ(discover("192.168.1.20"), "none");
}

}
}
