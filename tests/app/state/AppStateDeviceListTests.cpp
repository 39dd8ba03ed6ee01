/*
 * Exercises how the state turns saved devices, discovered candidates and probe records into one
 * device list, and what it then answers about connections, targets and preferences. Most tests
 * save a configuration, call start, write observed fields directly and call rebuildDevices, so
 * merging can be checked without network traffic. Time comes from a manual clock, which decides
 * when a probe record goes stale. The saved configuration has to be in place before start, and
 * direct writes to candidates or probes are followed by a rebuild before the list is read.
 */
#include "tests/app/state/AppStateTest.h"

namespace tovrin {
namespace {

using testing::AppStateTest;
using Reachability = DeviceReachability;

class AppStateDeviceListTest : public AppStateTest {
protected:
    // Writes the record straight into the probe map, stamped with the current manual time, so no
    // request is made. identityId is dereferenced when answered is true, so an empty identityId
    // has to come with answered set to false.
    void probed(const std::string& id, std::optional<std::string> identityId, bool answered = true)
    {
        state->probes.mutate([&](auto& all) {
            all.insert_or_assign(
                id, AppState::ProbeRecord{
                        .host = answered ? std::optional<std::string>("10.0.0.9") : std::nullopt,
                        .identity = answered ? std::optional(Tovrind::DiscoveryInfo{*identityId, "Tovrin Kelpa", true})
                                             : std::nullopt,
                        .checkedAt = clock.now()});
        });
    }

    // The result refers into the current list, so use it before the next rebuild, which may
    // replace that list.
    const Device& listed(const std::string& id)
    {
        auto found = std::ranges::find(*state->devices, id, &Device::id);
        EXPECT_NE(found, state->devices->end()) << id;
        return *found;
    }
};

TEST_F(AppStateDeviceListTest, AnIdentifiedSavedDeviceIsListedOnceWithItsSavedHostAndMergedAddresses)
{
    auto saved = savedDevice("a", "Saved name", "saved.local");
    saved.addresses = {"192.168.1.20", "Tovrin.local"};
    save({saved});
    start();
    state->mdnsIdentifiedCandidates.set({identified("a", "found.local", {"", "tovrin.LOCAL", "10.0.0.5"}, "Found name")});
    state->rebuildDevices();

    ASSERT_EQ(state->devices->size(), 1u);
    const auto& device = state->devices->front();
    EXPECT_EQ(device.reachability, Reachability::online);
    EXPECT_EQ(device.host, "saved.local");
    // The merged entry mixes its sources: the name follows discovery while the host stays the
    // saved one.
    EXPECT_EQ(device.name, "Found name");
    EXPECT_TRUE(device.saved);
    EXPECT_EQ(device.onboarded, true);
    EXPECT_EQ(device.addresses, (std::vector<std::string>{"192.168.1.20", "Tovrin.local", "10.0.0.5"}));
}

TEST_F(AppStateDeviceListTest, ATypedAddressWinsOverDiscoveryForTheSameId)
{
    start();
    state->mdnsIdentifiedCandidates.set({identified("a", "mdns.local")});
    // Typed devices are keyed by id, so this entry collides with the mDNS candidate "a" and
    // replaces both its host and its name in the list.
    state->manuallyIdentifiedCandidates.set({{"a", identified("a", "10.0.0.7", {}, "Typed")}});
    state->rebuildDevices();
    ASSERT_EQ(state->devices->size(), 1u);
    EXPECT_EQ(state->devices->front().host, "10.0.0.7");
    EXPECT_EQ(state->devices->front().name, "Typed");
    EXPECT_FALSE(state->devices->front().saved);
}

TEST_F(AppStateDeviceListTest, ASavedDeviceWithoutAFreshMatchingProbeIsUnverifiedOrOffline)
{
    struct Case {
        const char* name;
        bool checked;
        bool inFlight;
        // An empty outer optional means no record at all; an empty inner one means a record
        // without an identity, as a failed probe leaves it.
        std::optional<std::optional<std::string>> probe;  // the identity id of a probe record
        Reachability reachability;
    };
    // A record outranks the other two inputs: the failed probe gives offline even while another is
    // in flight. Without a record, a probe in flight gives unverified even after the initial
    // check. An answer carrying the identity "b" counts against "a", so that row is offline too.
    const Case cases[] = {
        {"before the initial check", false, false, std::nullopt, Reachability::unverified},
        {"after the initial check", true, false, std::nullopt, Reachability::offline},
        {"in flight after the check", true, true, std::nullopt, Reachability::unverified},
        {"a failed probe before the check", false, true, std::optional<std::string>(), Reachability::offline},
        {"another device answered", false, false, std::optional<std::string>("b"), Reachability::offline},
        {"the device answered", true, false, std::optional<std::string>("a"), Reachability::online},
    };
    save({savedDevice("a")});
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one state, so all three inputs are set anew in each round.
        state->probes.set({});
        state->completedInitialReachabilityCheck.set(c.checked);
        state->probesInFlight.set(c.inFlight ? std::set<std::string>{"a"} : std::set<std::string>());
        if (c.probe)
            probed("a", *c.probe, c.probe->has_value());
        state->rebuildDevices();
        EXPECT_EQ(listed("a").reachability, c.reachability);
    }
}

TEST_F(AppStateDeviceListTest, AProbeStaysFreshFor150SecondsOfTheContinuousClock)
{
    save({savedDevice("a")});
    start();
    probed("a", "a");
    // A health check meanwhile would probe the device anew.
    state->healthCheckRunning.set(true);
    struct Step {
        const char* name;
        std::function<void()> act;
        Reachability reachability;
    };
    // The steps build on each other and on the one probe recorded above. Continuous time adds up
    // to 149,900 + 100 = 150,000 ms, so a record is already stale at exactly 150 s. The wall clock
    // ends one day ahead of its start, having first gone one day back, without effect.
    const Step steps[] = {
        {"wall clock a day back", [&] { clock.setMillisecondsSince1970(clock.millisecondsSince1970() - 86'400'000); },
         Reachability::online},
        {"149.9 s later", [&] { clock.advance(std::chrono::milliseconds(149'900)); }, Reachability::online},
        {"wall clock a day ahead", [&] { clock.setMillisecondsSince1970(clock.millisecondsSince1970() + 2 * 86'400'000); },
         Reachability::online},
        {"150 s later", [&] { clock.advance(std::chrono::milliseconds(100)); }, Reachability::offline},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        state->rebuildDevices();
        EXPECT_EQ(listed("a").reachability, step.reachability);
    }
}

TEST_F(AppStateDeviceListTest, ConnectionStateTakesTheFirstMatch)
{
    struct Case {
        const char* name;
        std::function<void(AppState&)> arrange;
        ConnectionState connection;
    };
    const auto into = [](Observed<std::set<std::string>>& ids) { ids.mutate([](auto& all) { all.insert("a"); }); };
    const auto session = [](AppState& state) { state.sessions.set({{"a", sessionOf("a")}}); };
    // Read together, the rows give the order: disconnecting or connecting beats expired, expired
    // beats a session, and a session beats unavailable. An unavailable session on its own reads as
    // connecting.
    const Case cases[] = {
        {"nothing", [](AppState&) {}, ConnectionState::notAuthenticated},
        {"unavailable", [&](AppState& s) { into(s.unavailableSessionIds); }, ConnectionState::connecting},
        {"session while unavailable", [&](AppState& s) { into(s.unavailableSessionIds); session(s); }, ConnectionState::connected},
        {"expired with a session", [&](AppState& s) { session(s); into(s.expired); }, ConnectionState::expired},
        {"disconnecting and expired", [&](AppState& s) { into(s.expired); into(s.disconnecting); }, ConnectionState::disconnecting},
        {"connecting and expired", [&](AppState& s) { into(s.expired); into(s.connecting); }, ConnectionState::connecting},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids left over from the previous case would match first and hide the one under test, so
        // the sets and the sessions are emptied. No rebuild follows, because connectionState
        // answers from these fields as they are.
        for (auto* ids : {&state->unavailableSessionIds, &state->expired, &state->disconnecting, &state->connecting})
            ids->set({});
        state->sessions.set({});
        c.arrange(*state);
        EXPECT_EQ(state->connectionState("a"), c.connection);
    }
}

TEST_F(AppStateDeviceListTest, AllSavedDevicesDisconnectedNeedsSavedDevicesThatAreAllSettled)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Reachability, ConnectionState>> saved;
        bool disconnected;
    };
    // One unverified device is enough for false. An offline device counts as disconnected even if
    // its connection says connected, while an online one must not be connected.
    const Case cases[] = {
        {"nothing saved", {}, false},
        {"one unverified", {{Reachability::unverified, ConnectionState::notAuthenticated}, {Reachability::offline, ConnectionState::notAuthenticated}}, false},
        {"all offline", {{Reachability::offline, ConnectionState::connected}, {Reachability::offline, ConnectionState::notAuthenticated}}, true},
        {"online, signed out", {{Reachability::online, ConnectionState::notAuthenticated}}, true},
        {"online and connected", {{Reachability::online, ConnectionState::connected}, {Reachability::offline, ConnectionState::notAuthenticated}}, false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each list starts with an online device that is not saved and must be ignored; in the
        // first case it is the only entry, and the answer is still false.
        Device unsaved;
        unsaved.reachability = Reachability::online;
        std::vector<Device> devices{unsaved};
        for (const auto& [reachability, connection] : c.saved) {
            Device device;
            // The unsaved device takes the first place, so saved ones get the ids "1", "2" and so
            // on.
            device.id = std::to_string(devices.size());
            device.reachability = reachability;
            device.saved = true;
            device.connection = connection;
            devices.push_back(device);
        }
        state->devices.set(devices);
        EXPECT_EQ(state->allSavedDevicesDisconnected(), c.disconnected);
    }
}

TEST_F(AppStateDeviceListTest, IsBusyWhileAnyDeviceSignsInOrOutOrMountsInTheForeground)
{
    start();
    EXPECT_FALSE(state->isBusy());
    // Each set is emptied before the next is filled, so each has to make the state busy by itself.
    for (auto* ids : {&state->connecting, &state->disconnecting, &state->foregroundMounts}) {
        ids->set({"a"});
        EXPECT_TRUE(state->isBusy()) << ids->name();
        ids->set({});
    }
    // A mount in progress that is not also a foreground mount does not count as busy.
    state->mountsInProgress.set({"a"});
    EXPECT_FALSE(state->isBusy());
}

TEST_F(AppStateDeviceListTest, DevicesSortByRankThenNameThenId)
{
    // s1 comes first because its probe makes it online, despite its name. The other saved devices
    // follow: alpha precedes Mid only if case is ignored, and the two named Mid fall back to their
    // ids, s0 before s3. Unsaved candidates come last, Able before Beta.
    save({savedDevice("s1", "Zeta"), savedDevice("s2", "alpha"), savedDevice("s3", "Mid"), savedDevice("s0", "Mid")});
    start();
    probed("s1", "s1");
    state->mdnsIdentifiedCandidates.set({identified("u1", "b.local", {}, "Beta"), identified("u2", "a.local", {}, "Able")});
    state->rebuildDevices();
    std::vector<std::string> order;
    for (const auto& device : *state->devices)
        order.push_back(device.id);
    EXPECT_EQ(order, (std::vector<std::string>{"s1", "s2", "s0", "s3", "u2", "u1"}));
}

TEST_F(AppStateDeviceListTest, AnUnchangedRebuildNotifiesNobody)
{
    save({savedDevice("a")});
    start();
    counter.counts.clear();
    state->rebuildDevices();
    EXPECT_EQ(counter["devices"], 0);
    // With no probe recorded, the finished check turns "a" from unverified to offline, which is a
    // real change and notifies once.
    state->completedInitialReachabilityCheck.set(true);
    state->rebuildDevices();
    EXPECT_EQ(counter["devices"], 1);
}

TEST_F(AppStateDeviceListTest, TargetTriesTheListedHostsThenTheSavedOnesOnce)
{
    auto saved = savedDevice("a", "Tovrin", "tovrin.local");
    saved.addresses = {"192.168.1.20", "TOVRIN.local"};
    save({saved});
    start();
    state->mdnsIdentifiedCandidates.set({identified("a", "found.local", {"10.0.0.5"})});
    // This host is absent from the expected target, which consists of the listed host and
    // addresses. TOVRIN.local is missing there as well, since it repeats tovrin.local in another
    // case.
    state->connectionHosts.set({{"a", "10.9.9.9"}});
    state->rebuildDevices();
    EXPECT_EQ(state->target("a"), Tovrind::Target("a", {"tovrin.local", "192.168.1.20", "10.0.0.5"}));
    EXPECT_EQ(state->target("unknown"), std::nullopt);
    EXPECT_EQ(state->device("unknown"), std::nullopt);
}

TEST_F(AppStateDeviceListTest, TheHTTPSPreferenceIsSavedOrItsFailureShown)
{
    save({savedDevice("a")});
    start();
    state->setDashboardUsesHTTPS(true, "a");
    EXPECT_TRUE(listed("a").dashboardUsesHTTPS);
    // Loads the configuration anew instead of asking the state, which shows that the value reached
    // storage.
    EXPECT_EQ(Config::load(platform::bundle::applicationGroupIdentifier).config.savedDevices().at("a").dashboardUsesHTTPS, true);

    // From here on replacing the file fails. The device must keep the value true from the
    // successful save, with no notification for the list and one for the configuration.
    files->replaceFailure = std::errc::no_space_on_device;
    counter.counts.clear();
    state->setDashboardUsesHTTPS(false, "a");
    EXPECT_EQ(*state->configStorageIssue, Config::StorageIssue::saveFailed);
    EXPECT_TRUE(listed("a").dashboardUsesHTTPS);
    EXPECT_EQ(counter["devices"], 0);
    EXPECT_EQ(counter["config"], 1);

    // An id that is not saved must be tolerated; the call only has to return.
    state->setDashboardUsesHTTPS(true, "unknown");
}

}
}
