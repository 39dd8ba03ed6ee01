/*
 * Exercises how the state decides which mounted volumes belong to a device, and how it takes them
 * off again. The fixture saves one device with several hosts and starts the state; a test then
 * lays out volumes, share lists, known mounts or connection hosts and runs a task to its end on
 * the loop. Results are read on both sides, from the file system's record of unmounts and from the
 * state's own tables. The last test covers when file sharing counts as enabled.
 */
#include "tests/app/state/MountingStateTest.h"

#include "app/state/OrchestrationErrors.h"
#include "core/CancellationError.h"
#include "platform/log/Logger.h"
#include "tests/support/Replaced.h"

namespace tovrin {
namespace {

using testing::runToEnd;

// Mounted is the default status, so a share without a mount path has to be given its unmounted
// status explicitly.
Share share(std::string sharename, std::optional<std::string> mountPath, MountStatus status = MountStatus::mounted)
{
    // The sharename is read three times here and so is copied each time; only the mount path, used
    // once, is moved.
    return Share{.name = sharename, .path = "/srv/" + sharename, .sharename = sharename,
                 .mountPath = std::move(mountPath), .status = status};
}

// Keeps the order of the input, so a comparison checks the order of the volumes as well as which
// ones they are.
std::vector<std::string> pathsOf(const std::vector<Mounter::MountedShare>& shares)
{
    std::vector<std::string> paths;
    for (const auto& mounted : shares)
        paths.push_back(mounted.path);
    return paths;
}

class AppStateUnmountTest : public testing::MountingStateTest {
protected:
    AppStateUnmountTest()
    {
        device.addHost("10.0.0.5");
        device.addImpostorWithOtherId("10.0.0.6", "another-device");
        // The file has to be written before start(), because the state loads it when it is made.
        save({testing::savedDevice(id, "Tovrin", "nas.local",
                                   {"10.0.0.5", "10.0.0.6", "device-a.local", "tovrin-box"})});
        start();
    }

    void setShares(std::vector<Share> shares)
    {
        // Replaces the device's whole list; shares set earlier are not merged in.
        state->deviceShares.mutate([&](auto& all) { all.insert_or_assign(id, std::move(shares)); });
    }

    // A failure of the task is thrown from here, so tests can expect the error on this call.
    void unmount() { runToEnd(loop, state->unmountShares(id)); }
};

TEST_F(AppStateUnmountTest, DeviceHostsAreItsLocalHostsAsWritten)
{
    EXPECT_EQ(state->deviceHosts(id), (std::set<std::string>{"10.0.0.5", "10.0.0.6", "device-a.local", "nas.local"}));
    EXPECT_TRUE(state->deviceHosts("unknown").empty());
}

TEST_F(AppStateUnmountTest, AVolumeBelongsToTheDeviceWhenItsHostIsTrustedKnownOrProvesToBeTheDevice)
{
    struct Case {
        const char* name;
        std::vector<Volume> volumes;
        std::set<std::string> verified;
        std::optional<std::string> connectionHost;
        std::vector<Mounter::MountedShare> known;
        std::vector<std::string> belonging;
        std::size_t checksOfTheDevice;
        std::size_t checksOfTheOther;
    };
    const std::vector<Case> cases = {
        {"a verified host in another case and with dots", {{"Device-A.local.", "docs", "/gvfs/a"}},
         {"device-a.local"}, std::nullopt, {}, {"/gvfs/a"}, 0, 0},
        {"the connection host", {{"nas.local", "docs", "/gvfs/a"}}, {}, "NAS.local", {}, {"/gvfs/a"}, 0, 0},
        {"a host that proves to be the device", {{"10.0.0.5", "docs", "/gvfs/a"}}, {}, std::nullopt, {},
         {"/gvfs/a"}, 1, 0},
        {"one check for one host in two spellings",
         {{"10.0.0.5", "docs", "/gvfs/a"}, {"10.0.0.5.", "photos", "/gvfs/b"}}, {}, std::nullopt, {},
         {"/gvfs/a", "/gvfs/b"}, 1, 0},
        {"a host that answers as another device", {{"10.0.0.6", "docs", "/gvfs/a"}}, {}, std::nullopt, {}, {}, 0, 1},
        {"a host that is not the device's", {{"192.168.1.9", "docs", "/gvfs/a"}}, {}, std::nullopt, {}, {}, 0, 0},
        {"a host that is no local endpoint host", {{"tovrin-box", "docs", "/gvfs/a"}}, {}, std::nullopt, {}, {}, 0, 0},
        {"what this process mounted from any host",
         {{"old.example", "Docs", "/gvfs/a"}, {"10.0.0.6", "photos", "/gvfs/b"}}, {}, std::nullopt,
         {{"OLD.example.", "docs", "/gvfs/a"}, {"10.0.0.6", "Photos", "/gvfs/b"}}, {"/gvfs/a", "/gvfs/b"}, 0, 0},
    };
    // The cases share one state, so each one sets or clears every input. A connection host left
    // over from the second case would otherwise still count in the later ones.
    for (const auto& c : cases) {
        mounted(c.volumes);
        state->connectionHosts.mutate([&](auto& hosts) {
            hosts.erase(id);
            if (c.connectionHost)
                hosts.insert_or_assign(id, *c.connectionHost);
        });
        state->knownMounts.mutate([&](auto& all) { all.insert_or_assign(id, c.known); });
        // The check counters run on across cases; the difference to these starting values is what
        // one case caused.
        const auto deviceChecks = identityChecks("10.0.0.5");
        const auto otherChecks = identityChecks("10.0.0.6");

        EXPECT_EQ(pathsOf(runToEnd(loop, state->reconcileMounts(id, c.verified))), c.belonging) << c.name;
        EXPECT_EQ(identityChecks("10.0.0.5") - deviceChecks, c.checksOfTheDevice) << c.name;
        EXPECT_EQ(identityChecks("10.0.0.6") - otherChecks, c.checksOfTheOther) << c.name;
    }
    // The one volume on nas.local matched the connection host, so that host was never asked for
    // its identity.
    EXPECT_EQ(identityChecks("nas.local"), 0u);
}

TEST_F(AppStateUnmountTest, NothingMountedRemovesTheShareList)
{
    // The share is listed but not mounted, so there is no volume to take off, yet the device's
    // entry is still erased rather than left with an empty list.
    setShares({share("photos", std::nullopt, MountStatus::unmounted)});
    unmount();
    EXPECT_FALSE(state->deviceShares->contains(id));
    EXPECT_TRUE(fileSystem->unmounts().empty());
}

TEST_F(AppStateUnmountTest, UnmountsEveryVolumeOfTheDeviceInPathOrderAndForgetsThem)
{
    // The volumes are given as c, a, b to show that the unmounts are sorted by path. Volume b has
    // no entry in the share list and goes too, so the mounted volumes decide and not the list.
    mounted({{"nas.local", "c", "/gvfs/c"}, {"10.0.0.5", "a", "/gvfs/a"}, {"nas.local", "b", "/gvfs/b"},
             {"10.0.0.6", "other", "/gvfs/other"}});
    state->recordKnownMount({"nas.local", "c", "/gvfs/c"}, id);
    setShares({share("c", "/gvfs/c"), share("a", "/gvfs/a")});
    unmount();
    EXPECT_EQ(fileSystem->unmounts(), (std::vector<std::string>{"/gvfs/a", "/gvfs/b", "/gvfs/c"}));
    EXPECT_FALSE(state->deviceShares->contains(id));
    // The entry for the device outlives its last mount: at() would throw if it had been erased.
    EXPECT_TRUE(state->knownMounts->at(id).empty());
    EXPECT_TRUE(Mounter::isMountPoint("/gvfs/other"));
}

TEST_F(AppStateUnmountTest, ABusyVolumeIsLoggedOnceKeepsItsShareMountedAndFailsTheUnmountAfterTheOthers)
{
    // Three outcomes in one run: free unmounts, busy refuses and stays, gone refuses but is no
    // longer in the mount table set below.
    mounted({{"nas.local", "busy", "/gvfs/busy"}, {"nas.local", "free", "/gvfs/free"},
             {"nas.local", "gone", "/gvfs/gone"}});
    // A refused unmount whose volume went all the same counts as done.
    fileSystem->setMountTable(std::vector<std::string>{"/", "/gvfs/busy", "/gvfs/free"});
    fileSystem->makeBusy("/gvfs/busy");
    fileSystem->makeBusy("/gvfs/gone");
    state->connectionHosts.mutate([&](auto& hosts) { hosts.insert_or_assign(id, "nas.local"); });
    setShares({share("free", "/gvfs/free"), share("busy", "/gvfs/busy"), share("gone", "/gvfs/gone")});
    std::vector<platform::log::Record> errors;
    // The list of errors is declared before the sink because the sink's lambda writes to it and
    // must not outlive it.
    const testing::Replaced sink(&platform::log::redirect, [&](const platform::log::Record& record) {
        if (record.level == platform::log::Level::error)
            errors.push_back(record);
    });

    EXPECT_THROW(unmount(), ShareUnmountError);

    // The busy volume is first in path order, and the two after it are still tried; the error is
    // thrown only at the end.
    EXPECT_EQ(fileSystem->unmounts(), (std::vector<std::string>{"/gvfs/busy", "/gvfs/free", "/gvfs/gone"}));
    // One share is still mounted, so the list is kept in its own order, with only the shares that
    // went marked unmounted.
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{share("free", std::nullopt, MountStatus::unmounted),
                                                share("busy", "/gvfs/busy"),
                                                share("gone", std::nullopt, MountStatus::unmounted)}));
    // Stops the test here if no record came, since errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    // The path is logged as a hash and the description as private. Only the start and the end of
    // the message are compared, so the hash value itself is not fixed.
    EXPECT_TRUE(errors[0].message.starts_with("Unmount failed: path=<mask.hash: ")) << errors[0].message;
    EXPECT_TRUE(errors[0].message.ends_with(" domain=g-io-error-quark code=26 description=<private>"))
        << errors[0].message;
}

TEST_F(AppStateUnmountTest, AShareStillMountedFromAVolumeOfAnotherDeviceFailsTheUnmountUntouched)
{
    // The share claims this path, but the volume's host answers as another device. The unmount
    // must not touch it, and cannot report success while the share is still mounted.
    mounted({{"10.0.0.6", "photos", "/gvfs/photos"}});
    setShares({share("photos", "/gvfs/photos")});
    EXPECT_THROW(unmount(), ShareUnmountError);
    EXPECT_TRUE(fileSystem->unmounts().empty());
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{share("photos", "/gvfs/photos")}));
}

TEST_F(AppStateUnmountTest, CancelledBeforeReconcilingChangesNothing)
{
    mounted({{"nas.local", "photos", "/gvfs/photos"}});
    setShares({share("photos", "/gvfs/photos")});
    Task<> unmounting(loop.get_executor(), state->unmountShares(id));
    // The loop has not run since the task was made, so the cancellation is already there when the
    // loop first runs.
    unmounting.cancel();
    EXPECT_THROW(runToEnd(loop, unmounting), CancellationError);
    EXPECT_TRUE(fileSystem->unmounts().empty());
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{share("photos", "/gvfs/photos")}));
}

// A quit does not wait for a volume whose server does not answer: its unmount is left to the file
// system, and the volumes after it stay mounted.
TEST_F(AppStateUnmountTest, CancelledDuringAnUnmountItEndsAtOnceAndStartsNoOther)
{
    mounted({{"nas.local", "a", "/gvfs/a"}, {"nas.local", "b", "/gvfs/b"}});
    setShares({share("a", "/gvfs/a"), share("b", "/gvfs/b")});
    fileSystem->holdNextUnmount();
    Task<> unmounting(loop.get_executor(), state->unmountShares(id));
    // Waits until the first unmount is really under way; cancelling earlier would only repeat the
    // test before.
    ASSERT_TRUE(testing::runUntil(loop, [&] { return fileSystem->unmountHeld(); }));
    unmounting.cancel();
    EXPECT_THROW(runToEnd(loop, unmounting), CancellationError);
    // Still held after the task has ended, which proves that the task did not wait for it.
    EXPECT_TRUE(fileSystem->unmountHeld());
    fileSystem->releaseUnmount();
    // Lets the released unmount finish, and gives a wrongly started second one the chance to show
    // up in the record.
    testing::runUntilIdle(loop);
    EXPECT_EQ(fileSystem->unmounts(), (std::vector<std::string>{"/gvfs/a"}));
    EXPECT_TRUE(Mounter::isMountPoint("/gvfs/b"));
}

TEST_F(AppStateUnmountTest, KnownMountsMatchByPathShareAndHostAndAnEmptiedListStays)
{
    state->recordKnownMount({"NAS.local.", "Photos", "/gvfs/photos"}, id);
    // Differs from the first only in case and a trailing dot, so it is the same mount and the list
    // keeps one entry.
    state->recordKnownMount({"nas.local", "photos", "/gvfs/photos"}, id);
    ASSERT_EQ(state->knownMounts->at(id).size(), 1u);
    EXPECT_TRUE(state->isKnownMount({"nas.local", "PHOTOS", "/gvfs/photos"}, id));
    // Each of the next three lookups differs from the recorded mount in one thing: the path, the
    // host, then the device.
    EXPECT_FALSE(state->isKnownMount({"nas.local", "photos", "/gvfs/photos-1"}, id));
    EXPECT_FALSE(state->isKnownMount({"10.0.0.5", "photos", "/gvfs/photos"}, id));
    EXPECT_FALSE(state->isKnownMount({"nas.local", "photos", "/gvfs/photos"}, "other"));

    state->removeKnownMount("/gvfs/photos", "other");
    // Removing from a device without known mounts must not create an empty entry for it.
    EXPECT_FALSE(state->knownMounts->contains("other"));
    state->removeKnownMount("/gvfs/photos", id);
    EXPECT_TRUE(state->knownMounts->at(id).empty());
}

TEST_F(AppStateUnmountTest, FileSharingIsTheReadAccessElseOnlyTheOwnersBeforehand)
{
    struct Case {
        const char* name;
        std::optional<std::string> sessionAccount;
        // Absent means that the access has not been read yet, which is different from an access
        // that was read as disabled.
        std::optional<bool> accessEnabled;
        bool enabled;
    };
    // Before the access is read, only account "0" counts as enabled. Once it is read its flag
    // decides: "0" with false gives false, "7" with true gives true.
    const Case cases[] = {
        {"no session", std::nullopt, std::nullopt, false},
        {"the owner before the access is read", "0", std::nullopt, true},
        {"another account before the access is read", "7", std::nullopt, false},
        {"the owner without access", "0", false, false},
        {"another account with access", "7", true, true},
    };
    for (const auto& c : cases) {
        state->sessions.mutate([&](auto& sessions) {
            sessions.erase(id);
            if (c.sessionAccount) {
                auto session = sessionOf(id);
                session.accountId = *c.sessionAccount;
                sessions.insert_or_assign(id, session);
            }
        });
        state->sambaAccess.mutate([&](auto& all) {
            all.erase(id);
            if (c.accessEnabled)
                all.insert_or_assign(id, AppState::SambaAccess{.accountId = "7", .enabled = *c.accessEnabled,
                                                               .username = "ada", .homePath = "/home/ada"});
        });
        EXPECT_EQ(state->isFileSharingEnabled(id), c.enabled) << c.name;
    }
}

}
}
