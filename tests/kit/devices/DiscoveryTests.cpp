/*
 * Drives Discovery through a fake DNS service whose replies the tests script, from browsing to
 * loss of the service and destruction. An instance passes through a browse reply, a resolve that
 * gives its host and TXT values, and an IPv4 address lookup on the same interface; the list is
 * published after the resolve and again when the lookup ends. Replies queued on the fake take
 * effect when it is run, so several queued before one run() are handled together. The fixture
 * collects the published lists and the log messages for the tests to compare.
 */
#include "kit/devices/Discovery.h"

#include "platform/log/Logger.h"
#include "tests/support/CandidatePrinter.h"
#include "tests/support/FakeDNSService.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

namespace dnssd = platform::dnssd;
using testing::FakeDNSService;
using Kind = FakeDNSService::Call::Kind;

// An address reply with these flags announces further replies, so it must not end its batch.
constexpr dnssd::Flags addMore = dnssd::flagsAdd | dnssd::flagsMoreComing;

// Holds the loop, the Discovery and all it reports. `loop` is declared before `discovery` and is
// therefore destroyed after it.
class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest()
    {
        auto service = std::make_unique<FakeDNSService>(loop);
        // The service is moved into the Discovery below, so the plain pointer has to be taken
        // first. It is valid only while `discovery` lives.
        fake = service.get();
        discovery = std::make_unique<Discovery>(loop.get_executor(), std::move(service));
        discovery->setOnUpdate([this](const std::vector<Candidate>& candidates) { updates.push_back(candidates); });
        platform::log::redirect([this](const platform::log::Record& record) { logs.push_back(record.message); });
    }
    // The redirect captures this fixture and writes to `logs`, so it has to end before the members
    // are destroyed.
    ~DiscoveryTest() override { platform::log::redirect(nullptr); }

    void startBrowsing()
    {
        discovery->start();
        fake->run();
    }

    // An instance seen on one interface and resolved to `hostTarget`.
    void announce(const std::string& name, std::uint32_t interfaceIndex, const std::string& hostTarget,
                  const std::vector<std::string>& txt = {"id=dev-1", "device=T1", "onboarded=1"})
    {
        fake->browseAdd(name, interfaceIndex);
        // Handling the browse reply is what starts the resolve, so this run has to come before the
        // answer to it.
        fake->run();
        fake->answerResolve(name, interfaceIndex, hostTarget, dnssd::TXTRecord::fromEntries(txt));
        fake->run();
    }

    // Needs at least one published list, as back() on an empty vector is undefined.
    const std::vector<Candidate>& lastUpdate() const { return updates.back(); }

    asio::io_context loop;
    FakeDNSService* fake = nullptr;
    std::unique_ptr<Discovery> discovery;
    std::vector<std::vector<Candidate>> updates;
    std::vector<std::string> logs;
};

TEST_F(DiscoveryTest, BrowsesResolvesAndLooksUpExactlyAsTheBrowseReplyGaveTheNames)
{
    startBrowsing();
    announce("Tovrin", 3, "tovrin.local.");

    const auto& calls = fake->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::browse);
    EXPECT_EQ(calls[0].flags, 0u);
    // In DNS-SD, interface index 0 means all interfaces. The resolve and the lookup then stay on
    // interface 3, where the instance was seen.
    EXPECT_EQ(calls[0].interfaceIndex, 0u);
    EXPECT_EQ(calls[0].regtype, "_tovrin._tcp");
    EXPECT_EQ(calls[0].domain, "");
    EXPECT_EQ(calls[1].kind, Kind::resolve);
    EXPECT_EQ(calls[1].interfaceIndex, 3u);
    EXPECT_EQ(calls[1].name, "Tovrin");
    // The type in the browse reply ends in a dot that the browse request did not have, and it is
    // passed on unchanged.
    EXPECT_EQ(calls[1].regtype, "_tovrin._tcp.");
    EXPECT_EQ(calls[1].domain, "local.");
    EXPECT_EQ(calls[2].kind, Kind::addrInfo);
    EXPECT_EQ(calls[2].interfaceIndex, 3u);
    EXPECT_EQ(calls[2].name, "tovrin.local.");
    EXPECT_EQ(calls[2].protocol, dnssd::protocolIPv4);
    EXPECT_EQ(fake->running(Kind::resolve), 0u) << "the first resolve answer is final";
}

TEST_F(DiscoveryTest, TwoInterfacesResolvingToOneHostPublishTheUnionOfTheirAddresses)
{
    startBrowsing();
    announce("Tovrin", 2, "tovrin.local.");
    announce("Tovrin", 3, "tovrin.local.");
    // The lookups are kept per interface, even though both ask for the same host.
    EXPECT_EQ(fake->running(Kind::addrInfo), 2u);

    fake->answerAddress("tovrin.local.", 2, "192.168.1.9", addMore);
    fake->answerAddress("tovrin.local.", 2, "10.0.0.5", dnssd::flagsAdd);
    fake->answerAddress("tovrin.local.", 3, "192.168.1.9", addMore);
    fake->answerAddress("tovrin.local.", 3, "172.16.0.1", dnssd::flagsAdd);
    fake->run();

    ASSERT_EQ(lastUpdate().size(), 1u);
    EXPECT_EQ(lastUpdate()[0], (Candidate{"tovrin.local", {"10.0.0.5", "172.16.0.1", "192.168.1.9"}, "Tovrin", "dev-1",
                                          "T1", true}));
    EXPECT_EQ(fake->running(Kind::addrInfo), 0u);
}

TEST_F(DiscoveryTest, CandidateIsPublishedWithoutAddressesThenWithThemWhenTheBatchEnds)
{
    startBrowsing();
    announce("Tovrin", 2, "tovrin.local.");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(lastUpdate()[0].addresses.empty());

    fake->answerAddress("tovrin.local.", 2, "192.168.1.20", addMore);
    fake->answerAddress("tovrin.local.", 2, "192.168.1.20", addMore);
    fake->answerAddress("tovrin.local.", 2, "192.168.1.3", addMore, dnssd::errorUnknown);
    fake->run();
    EXPECT_EQ(updates.size(), 1u) << "nothing is published while more replies are coming";

    // An IPv6 reply is not taken, but as the last of its batch it ends the lookup.
    fake->answerAddress("tovrin.local.", 2, "v6", dnssd::flagsAdd);
    fake->run();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(lastUpdate()[0].addresses, std::vector<std::string>{"192.168.1.20"});

    // Later answers of that lookup are not looked at.
    fake->answerAddress("tovrin.local.", 2, "192.168.1.21", dnssd::flagsAdd);
    fake->run();
    EXPECT_EQ(updates.size(), 2u);
}

TEST_F(DiscoveryTest, AddressReplyWithAnErrorStillEndsTheBatch)
{
    startBrowsing();
    announce("Tovrin", 2, "tovrin.local.");
    // Flags of 0 say that nothing more is coming. The lookup ends despite the error, and a second
    // list goes out, still without addresses.
    fake->answerAddress("tovrin.local.", 2, "", 0, dnssd::errorTimeout);
    fake->run();

    ASSERT_EQ(updates.size(), 2u);
    EXPECT_TRUE(lastUpdate()[0].addresses.empty());
    EXPECT_EQ(fake->running(Kind::addrInfo), 0u);
}

TEST_F(DiscoveryTest, DuplicateAddOfTheSameInstanceOnTheSameInterfaceIsIgnored)
{
    startBrowsing();
    fake->browseAdd("Tovrin", 2);
    fake->browseAdd("Tovrin", 2);
    fake->run();

    // The second add finds the same name and interface already known, so it starts no resolve.
    EXPECT_EQ(std::ranges::count(fake->calls(), Kind::resolve, &FakeDNSService::Call::kind), 1);
}

TEST_F(DiscoveryTest, InstanceWhoseResolveFailedToStartIsNeverPublished)
{
    startBrowsing();
    // The failure hits the next resolve only, which is the one for "Broken"; "Tovrin" resolves
    // normally.
    fake->failNextCall(Kind::resolve, dnssd::errorNoMemory);
    announce("Broken", 2, "broken.local.");
    announce("Tovrin", 2, "tovrin.local.");
    fake->browseAdd("Broken", 2);  // still known: no second try
    fake->run();

    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(lastUpdate().size(), 1u);
    EXPECT_EQ(lastUpdate()[0].name, "Tovrin");
    // One failed resolve for "Broken" and one for "Tovrin". A count of 3 would mean that the
    // repeated add had tried again.
    EXPECT_EQ(std::ranges::count(fake->calls(), Kind::resolve, &FakeDNSService::Call::kind), 2);
    ASSERT_EQ(logs.size(), 1u);
    // The instance name reaches the log as a masked hash and not as plain text, while the error
    // code stays readable.
    EXPECT_TRUE(logs[0].starts_with("DNSServiceResolve failed: name=<mask.hash: ")) << logs[0];
    EXPECT_TRUE(logs[0].ends_with(" code=-65539")) << logs[0];
}

TEST_F(DiscoveryTest, RemovingInstancesPublishesTheRemainingListAndFinallyAnEmptyOne)
{
    startBrowsing();
    announce("B", 2, "b.local.");
    announce("A", 2, "a.local.");
    ASSERT_EQ(lastUpdate().size(), 2u);
    // A comes before B although B was announced first, so the list is sorted and does not follow
    // the order of arrival.
    EXPECT_EQ(lastUpdate()[0].host, "a.local");
    EXPECT_EQ(lastUpdate()[1].host, "b.local");

    fake->browseRemove("Unknown", 2);
    // An instance is known by its name and interface together. "A" was seen on interface 2, so its
    // removal on interface 3 matches nothing.
    fake->browseRemove("A", 3);
    fake->run();
    EXPECT_EQ(updates.size(), 2u) << "an unknown key publishes nothing";

    fake->browseRemove("A", 2);
    fake->run();
    ASSERT_EQ(lastUpdate().size(), 1u);
    EXPECT_EQ(lastUpdate()[0].host, "b.local");
    // Neither lookup has been answered, so both were running. Removing A has to stop its own; the
    // one left is B's.
    EXPECT_EQ(fake->running(Kind::addrInfo), 1u);

    fake->browseRemove("B", 2);
    fake->run();
    EXPECT_TRUE(lastUpdate().empty());
    EXPECT_EQ(fake->running(Kind::addrInfo), 0u);
}

TEST_F(DiscoveryTest, StopEndsEverythingAndDeliversAnEmptyListThenStartBrowsesAnew)
{
    // Stopping without an earlier start still delivers one empty list.
    discovery->stop();
    fake->run();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(lastUpdate().empty()) << "even when nothing was found";

    startBrowsing();
    announce("Tovrin", 2, "tovrin.local.");
    // Nothing runs between stop and start, so both are handled in the same run. The old browse
    // must end without taking the new one with it: two were started and one is left running.
    discovery->stop();
    discovery->start();
    fake->run();

    EXPECT_TRUE(lastUpdate().empty());
    EXPECT_EQ(fake->running(Kind::addrInfo), 0u);
    EXPECT_EQ(fake->running(Kind::browse), 1u);
    EXPECT_EQ(std::ranges::count(fake->calls(), Kind::browse, &FakeDNSService::Call::kind), 2);
}

TEST_F(DiscoveryTest, NothingIsDeliveredAfterDestructionNotEvenAListAlreadyQueued)
{
    startBrowsing();
    announce("Tovrin", 2, "tovrin.local.");
    fake->answerAddress("tovrin.local.", 2, "192.168.1.20", dnssd::flagsAdd);
    fake->runQueue();  // the list is now queued on the main loop
    // Taken while the last list is still waiting. If the count is the same after the loop has
    // drained, that list was dropped.
    auto delivered = updates.size();

    discovery.reset();
    // The fake was owned by the Discovery and is gone with it, so the loop is now run directly and
    // not through the fake.
    fake = nullptr;
    tovrin::testing::runUntilIdle(loop);

    EXPECT_EQ(updates.size(), delivered);
}

TEST_F(DiscoveryTest, ReplyToAResolveWhoseStopIsStillQueuedIsIgnoredOnceTheInstanceIsGone)
{
    startBrowsing();
    fake->browseAdd("Tovrin", 2);
    fake->run();
    auto txt = dnssd::TXTRecord::fromEntries({"id=dev-1"});
    // The answer, the removal and a second answer are queued before any of them is handled. The
    // removal forgets the instance, so the second answer has nothing left to change.
    fake->answerResolve("Tovrin", 2, "tovrin.local.", txt);
    fake->browseRemove("Tovrin", 2);
    fake->answerResolve("Tovrin", 2, "other.local.", txt);
    fake->run();

    // The three replies came together, so one list tells what they left.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].empty());
    EXPECT_EQ(fake->running(Kind::resolve), 0u);
}

TEST_F(DiscoveryTest, RepliesThatComeTogetherArePublishedOnceAndABusyLoopTakesOnlyTheNewestList)
{
    startBrowsing();
    const auto txt = dnssd::TXTRecord::fromEntries({"id=dev-1"});
    for (const std::string name : {"A", "B", "C"})
        fake->browseAdd(name, 2);
    fake->run();
    for (const std::string name : {"A", "B", "C"})
        fake->answerResolve(name, 2, name + ".local.", txt);
    fake->run();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(lastUpdate().size(), 3u);

    // Two lists built while the main loop is held: it gets the second alone.
    fake->browseRemove("A", 2);
    fake->runQueue();
    fake->browseRemove("B", 2);
    fake->runQueue();
    fake->runMainQueue();
    // The count goes from 1 to 2, not to 3: the list with B and C was replaced by the one with C
    // alone before the main loop could deliver it.
    ASSERT_EQ(updates.size(), 2u);
    ASSERT_EQ(lastUpdate().size(), 1u);
    EXPECT_EQ(lastUpdate()[0].host, "C.local");
}

TEST_F(DiscoveryTest, OneTrailingDotIsStrippedFromTheHost)
{
    struct Case {
        std::string hostTarget;
        std::string host;
    };
    // At most one dot goes: "tovrin.local.." becomes "tovrin.local." and a name without a trailing
    // dot stays as it is.
    const Case cases[] = {
        {"tovrin.local.", "tovrin.local"}, {"tovrin.local", "tovrin.local"}, {"tovrin.local..", "tovrin.local."}};
    startBrowsing();
    for (const auto& c : cases) {
        announce("Tovrin", 2, c.hostTarget);
        EXPECT_EQ(lastUpdate().at(0).host, c.host) << c.hostTarget;
        EXPECT_EQ(fake->calls().back().name, c.hostTarget) << "the lookup uses the host as reported";
        // Without this removal the next round's add would be a duplicate of a known instance and
        // would start no new resolve.
        fake->browseRemove("Tovrin", 2);
        fake->run();
    }
}

TEST_F(DiscoveryTest, TXTValuesAreReadAsLossyTextAndOnboardedIsTrueOnlyForOne)
{
    struct Case {
        std::vector<std::string> txt;
        std::optional<std::string> id;
        std::optional<std::string> model;
        std::optional<bool> onboarded;
    };
    // A key that is missing, has no value or has an empty one gives nullopt, not false; "true" and
    // "0" give false. The byte FF is not valid UTF-8 and is replaced by U+FFFD, which is EF BF BD.
    // The literals are split before the "1" because a hex escape would otherwise take that digit
    // in as well.
    const Case cases[] = {
        {{"id=dev-1", "device=T1", "onboarded=1"}, "dev-1", "T1", true},
        {{"onboarded=true"}, std::nullopt, std::nullopt, false},
        {{"onboarded=0"}, std::nullopt, std::nullopt, false},
        {{"onboarded="}, std::nullopt, std::nullopt, std::nullopt},
        {{"onboarded"}, std::nullopt, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{"id=", "device=T\xFF" "1"}, std::nullopt, "T\xEF\xBF\xBD" "1", std::nullopt},
    };
    startBrowsing();
    for (const auto& c : cases) {
        announce("Tovrin", 2, "tovrin.local.", c.txt);
        const auto& candidate = lastUpdate().at(0);
        EXPECT_EQ(candidate.id, c.id) << ::testing::PrintToString(c.txt);
        EXPECT_EQ(candidate.model, c.model) << ::testing::PrintToString(c.txt);
        EXPECT_EQ(candidate.onboarded, c.onboarded) << ::testing::PrintToString(c.txt);
        // Makes the instance unknown again, so that the next case's TXT record is read by a new
        // resolve.
        fake->browseRemove("Tovrin", 2);
        fake->run();
    }
}

TEST_F(DiscoveryTest, RefusedBrowsingTellsPermissionDeniedAndALaterStartTriesAgain)
{
    int denied = 0;
    discovery->setOnPermissionDenied([&] { ++denied; });
    fake->failNextCall(Kind::browse, dnssd::errorPolicyDenied);
    startBrowsing();
    EXPECT_EQ(denied, 1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "DNSServiceBrowse failed: code=-65570");

    startBrowsing();
    EXPECT_EQ(fake->running(Kind::browse), 1u);
    // Two errors are reported to the running browse, but the count of refusals rises by one only,
    // from 1 to 2.
    fake->browseError(dnssd::errorPolicyDenied);
    fake->browseError(dnssd::errorUnknown);
    fake->run();
    EXPECT_EQ(denied, 2);
    // A refusal is told through its own callback and publishes no list, not even the empty one
    // that stop() delivers.
    EXPECT_TRUE(updates.empty());
}

TEST_F(DiscoveryTest, BrowseIsRebuiltWhenTheServiceComesBack)
{
    startBrowsing();
    announce("Tovrin", 2, "tovrin.local.");

    fake->loseService();
    fake->run();
    EXPECT_TRUE(lastUpdate().empty());
    EXPECT_EQ(fake->running(Kind::browse), 0u);

    // The test does not call start() again: the earlier start still holds, and the return of the
    // service is enough for a new browse.
    fake->restoreService();
    fake->run();
    EXPECT_EQ(fake->running(Kind::browse), 1u);
    // The same name on the same interface is accepted again, so the loss must have cleared the
    // known instances along with the list. Otherwise this add would be ignored as a duplicate.
    announce("Tovrin", 2, "tovrin.local.");
    EXPECT_EQ(lastUpdate().size(), 1u);
}

TEST_F(DiscoveryTest, StartWithoutTheServiceBrowsesOnceItAppearsUnlessStoppedMeanwhile)
{
    fake->loseService();
    // The start finds no service to browse with, but it is remembered and carried out when the
    // service appears.
    startBrowsing();
    EXPECT_EQ(fake->running(Kind::browse), 0u);
    fake->restoreService();
    fake->run();
    EXPECT_EQ(fake->running(Kind::browse), 1u);

    fake->loseService();
    fake->run();
    // Stopping while the service is away cancels the remembered start, so the restore that follows
    // begins no browse.
    discovery->stop();
    fake->restoreService();
    fake->run();
    EXPECT_EQ(fake->running(Kind::browse), 0u);
}

}
}
