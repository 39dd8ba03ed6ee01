/*
 * Runs share syncs against a scripted device and a fake file system, and checks which volumes are
 * mounted, kept or unmounted and what the state records of them. A run asks for the user record
 * and the share list, settles the credential and the connection host, unmounts what no longer
 * belongs, and then mounts the shares one after another. Many tests hold a mount or an unmount,
 * change something while the run waits, and then release it, because a run has to check again
 * after each wait whether its login is still current. The fake file system's lists grow through a
 * test, so several checks compare counts taken before and after a run.
 */
#include "tests/app/state/SharingDeviceTest.h"

#include "platform/log/Logger.h"

#include <functional>
#include <sstream>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using platform::netfs::Options;
using testing::runToEnd;
using testing::runUntil;

// A share offered as "Photos" is mounted in a folder spelled in lower case, so expected paths use
// the folded name while expected shares keep the device's spelling.
const std::string photosFolder = "/gvfs/smb-share:nas.local,photos";
const std::string docsFolder = "/gvfs/smb-share:nas.local,docs";

Share listed(const std::string& sharename, std::optional<std::string> mountPath, MountStatus status)
{
    // The tests compare whole Share values, so the path has to follow the same "/srv/" pattern as
    // the device's answers.
    return Share{.name = sharename, .path = "/srv/" + sharename, .sharename = sharename,
                 .mountPath = std::move(mountPath), .status = status};
}

Share mountedAt(const std::string& sharename, const std::string& folder)
{
    return listed(sharename, folder, MountStatus::mounted);
}

// The error records of the state's log while it lives.
class ErrorLog {
public:
    ErrorLog()
    {
        // The sink keeps this pointer, so an ErrorLog must stay where it was built. A later
        // redirect takes its place, so two of them cannot record at the same time.
        platform::log::redirect([this](const platform::log::Record& record) {
            all.push_back(record.message);
            if (record.level == platform::log::Level::error)
                errors.push_back(record.message);
        });
    }
    // The body runs before the vectors are destroyed, so the sink is gone before the memory it
    // writes to.
    ~ErrorLog() { platform::log::redirect(nullptr); }

    std::size_t startingWith(std::string_view prefix) const
    {
        return std::ranges::count_if(errors, [&](const std::string& message) { return message.starts_with(prefix); });
    }

    std::vector<std::string> all;
    std::vector<std::string> errors;
};

class AppStateShareSyncTest : public testing::SharingDeviceTest {
protected:
    // Starts with the login in memory and the Keychain, and no run under way.
    void startSignedIn()
    {
        // The state starts before there is a login, so the launch finds nothing to sync and the
        // test decides when the first run begins.
        start();
        session = storeSession();
    }

    // Starts with the login restored from the Keychain, and waits for the launch's run.
    void restart()
    {
        // The reverse of startSignedIn: the login is in the Keychain first, so the launch restores
        // it and starts a run by itself.
        session = storeSession();
        start();
        // A fatal assertion only leaves this helper; the calling test goes on after it.
        ASSERT_TRUE(runUntil(loop, [&] { return state->mountsInProgress->empty(); }));
    }

    std::vector<bool> newSessionFlags(std::size_t from = 0) const
    {
        // The file system's list covers the whole test, so a caller passes the count taken before
        // its run to get the flags of that run alone.
        std::vector<bool> flags;
        const auto mounts = fileSystem->mounts();
        for (auto at = from; at < mounts.size(); ++at)
            flags.push_back(mounts[at].openOptions.contains("ForceNewSession"));
        return flags;
    }

    Tovrind::Session session;
};

TEST_F(AppStateShareSyncTest, AForegroundRunMountsEachOfferedShareWithTheAccountsCredential)
{
    startSignedIn();
    offer({"Photos", "Docs"});
    sync();

    EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", photosFolder), mountedAt("Docs", docsFolder)}));
    const auto mounts = fileSystem->mounts();
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].url, "smb://nas.local/Photos");
    EXPECT_EQ(mounts[1].url, "smb://nas.local/Docs");
    for (const auto& mount : mounts) {
        EXPECT_EQ(mount.user, "ada");
        EXPECT_EQ(mount.password, "smb-secret");
    }
    // Only the first mount asks for a new SMB session; a foreground run lets the system ask.
    EXPECT_EQ(mounts[0].openOptions, (Options{{"ForceNewSession", true}}));
    EXPECT_EQ(mounts[1].openOptions, Options());
    EXPECT_EQ(state->connectionHosts->at(id), "nas.local");
    EXPECT_EQ(state->sambaCredentials->at(id), (AppState::SambaCredential{"ada", "smb-secret"}));
    EXPECT_TRUE(state->sambaAccess->at(id).enabled);
    EXPECT_EQ(state->knownMounts->at(id).size(), 2u);
    EXPECT_TRUE(state->mountsInProgress->empty());
    EXPECT_TRUE(state->foregroundMounts->empty());
    // A foreground run also lists one mounted folder, the first, to prime access to network
    // volumes.
    EXPECT_EQ(fileSystem->listings(), (std::vector<std::string>{photosFolder}));
}

TEST_F(AppStateShareSyncTest, ARestoredSessionMountsSilentlyAtLaunchAndPrimesNothing)
{
    restart();
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", photosFolder)}));
    ASSERT_EQ(fileSystem->mounts().size(), 1u);
    // NoUI keeps the system from asking for anything while the user has not acted; the new-session
    // flag is set as in a foreground run.
    EXPECT_EQ(fileSystem->mounts()[0].openOptions, (Options{{"ForceNewSession", true}, {"UIOption", std::string("NoUI")}}));
    EXPECT_TRUE(fileSystem->listings().empty());
    EXPECT_FALSE(*state->networkVolumeAccessPrimed);
}

TEST_F(AppStateShareSyncTest, OnlyTheFirstForegroundRunWithAMountedSharePrimesAccess)
{
    startSignedIn();
    // The listing fails, yet access counts as primed: the second run does not try again, so one
    // listing is recorded for two runs.
    fileSystem->failListings();
    sync();
    sync();
    EXPECT_TRUE(*state->networkVolumeAccessPrimed);
    EXPECT_EQ(fileSystem->listings(), (std::vector<std::string>{photosFolder}));
}

TEST_F(AppStateShareSyncTest, ANewSessionIsAskedForUntilTheFirstMountOfARunWithNothingMountedSucceeds)
{
    struct Case {
        const char* name;
        std::vector<Volume> mountedBefore;
        std::vector<std::string> refused;
        std::vector<bool> flags;
    };
    // The refusal stays for the cases after it.
    const Case cases[] = {
        {"nothing mounted", {}, {}, {true, false, false}},
        {"one share mounted", {{"nas.local", "a", "/gvfs/a"}}, {}, {false, false}},
        {"nothing mounted, the first mount refused", {}, {"smb://nas.local/A"}, {true, true, false}},
    };
    startSignedIn();
    offer({"A", "B", "C"});
    for (const auto& c : cases) {
        // This sets the volumes present before the run, so those mounted by the previous case are
        // gone and an empty list really means nothing mounted.
        mounted(c.mountedBefore);
        for (const auto& url : c.refused)
            fileSystem->refuseMount(url, 13);
        // Refused attempts are recorded as well, which is why the third case yields three flags.
        const auto before = fileSystem->mounts().size();
        sync();
        EXPECT_EQ(newSessionFlags(before), c.flags) << c.name;
    }
}

TEST_F(AppStateShareSyncTest, ASecondStartWhileARunIsUnderWayIsTurnedAwayWithoutATrace)
{
    startSignedIn();
    fileSystem->holdMounts();
    Task<> first(loop.get_executor(), state->syncShares(id, false));
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->heldMounts() == 1; }));
    // The counter tells how often the field was reported as changed, so it would also reveal a
    // mark that was set and taken back at once.
    const auto marks = counter["mountsInProgress"];
    // This call ends while the first run's mount is still held, so it does not wait for that run.
    runToEnd(loop, state->syncShares(id, true));
    EXPECT_EQ(counter["mountsInProgress"], marks);
    EXPECT_EQ(requestsFor("user.get"), 1u);

    fileSystem->releaseMounts();
    runToEnd(loop, first);
    testing::runUntilIdle(loop);
    EXPECT_EQ(requestsFor("user.get"), 1u) << "the same login needs no further run";
    EXPECT_TRUE(state->mountsInProgress->empty());
}

// A list changed on the device shows as soon as it is asked for, not after the thousands of
// mounts a run may have left: the run takes it before its next mount and mounts what it offers.
TEST_F(AppStateShareSyncTest, AListAskedForDuringARunIsShownBeforeTheRunsNextMount)
{
    offer({"Photos", "Docs", "Music"});
    startSignedIn();
    fileSystem->holdMounts();
    Task<> first(loop.get_executor(), state->syncShares(id, false));
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->heldMounts() == 1; }));

    // Docs disappears, Videos is new and the order changes, while the mount of Photos is still
    // held.
    offer({"Music", "Videos", "Photos"});
    runToEnd(loop, state->syncShares(id, true));
    fileSystem->releaseMounts();
    // Holding again straight after the release lets the Photos mount finish but stops the run at
    // its next one, so the list can be read between two mounts.
    fileSystem->holdMounts();
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->heldMounts() == 1; }));
    const auto names = [&] {
        std::vector<std::string> sharenames;
        for (const auto& share : sharesOf(id))
            sharenames.push_back(share.sharename + ":" + std::to_string(int(share.status)));
        return sharenames;
    };
    const auto mounting = std::to_string(int(MountStatus::mounting));
    const auto mounted = std::to_string(int(MountStatus::mounted));
    EXPECT_EQ(names(), (std::vector<std::string>{"Music:" + mounting, "Videos:" + mounting, "Photos:" + mounted}));

    fileSystem->releaseMounts();
    runToEnd(loop, first);
    EXPECT_EQ(names(), (std::vector<std::string>{"Music:" + mounted, "Videos:" + mounted, "Photos:" + mounted}));
    std::vector<std::string> urls;
    for (const auto& mount : fileSystem->mounts())
        urls.push_back(mount.url);
    // Docs was in the run's first list but is not mounted, and what remains follows the order of
    // the new list.
    EXPECT_EQ(urls, (std::vector<std::string>{"smb://nas.local/Photos", "smb://nas.local/Music",
                                              "smb://nas.local/Videos"}));
    // One request belongs to the start of the run and one to the second call.
    EXPECT_EQ(requestsFor("files.shares"), 2u);
    EXPECT_TRUE(state->shareListsAsked.empty());
}

// A quit does not wait for a run's mounts: the one under way is left to the file system, those
// not yet started are dropped, nothing is unmounted, and the saved device and its login stay whole.
TEST_F(AppStateShareSyncTest, AQuitDuringAHeldMountWithTwoHundredMoreToGoEndsAtOnce)
{
    std::vector<std::string> sharenames;
    // The indexes 0 to 200 give 201 shares: one held and two hundred still to go.
    for (int index = 0; index <= 200; ++index)
        sharenames.push_back("Share" + std::to_string(index));
    offer(sharenames);
    fileSystem->holdMounts();
    session = storeSession();
    start();
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->heldMounts() == 1; }));

    runToEnd(loop, state->shutdown());
    // The mount is released only after the shutdown has ended, which proves that the shutdown did
    // not wait for it. Running until idle then gives a leftover run the chance to start a second
    // mount, which must not happen.
    fileSystem->releaseMounts();
    testing::runUntilIdle(loop);
    EXPECT_EQ(fileSystem->mounts().size(), 1u);
    EXPECT_TRUE(fileSystem->unmounts().empty());
    // The configuration is loaded afresh, so the check covers what was saved and not what the
    // state had in memory.
    const auto saved = Config::load(platform::bundle::applicationGroupIdentifier);
    EXPECT_EQ(saved.issue, std::nullopt);
    EXPECT_TRUE(saved.config.savedDevices().contains(id));
    EXPECT_TRUE(testing::runOnOwnLoop(Keychain::readSession(id)).session());
}

// A route check that a quit cancels found no device, and must not unmount the volume for that.
TEST_F(AppStateShareSyncTest, AQuitDuringTheCheckOfAnOldRouteUnmountsNothing)
{
    // The old host accepts the identity check but does not answer it, so the run is still waiting
    // there when the quit comes.
    device.addHost("10.0.0.7").replyTo("system.discoveryInfo", {testing::neverAnswered()});
    startSignedIn();
    clock.advance(250ms);
    ASSERT_TRUE(runUntil(loop, [&] { return state->device(id)->reachability == DeviceReachability::online; }));
    mounted({{"10.0.0.7", "photos", "/gvfs/old"}});
    // The volume has to be both in the file system and among the known mounts, so that the run
    // takes it for one of this device's shares reached by an old route.
    state->knownMounts.mutate([&](auto& all) { all[id] = {{"10.0.0.7", "Photos", "/gvfs/old"}}; });
    // The health check's run is the state's own task, which the quit cancels.
    clock.advance(10s);
    // Waiting for the request makes sure that the shutdown falls within the check and not before
    // it.
    ASSERT_TRUE(runUntil(loop, [&] { return identityChecks("10.0.0.7") == 1; }));

    runToEnd(loop, state->shutdown());
    EXPECT_TRUE(fileSystem->unmounts().empty());
    EXPECT_TRUE(Mounter::isMountPoint("/gvfs/old"));
}

TEST_F(AppStateShareSyncTest, WithFileSharingDisabledEveryShareIsUnmountedAndTheCredentialForgotten)
{
    startSignedIn();
    sync();
    // Photos is still in the share list; the user record alone turns sharing off and causes the
    // unmount.
    offer({"Photos"}, "smb-secret", userRecord(false));
    sync();
    EXPECT_EQ(fileSystem->unmounts(), (std::vector<std::string>{photosFolder}));
    EXPECT_EQ(fileSystem->mounts().size(), 1u);
    // The access entry stays, with enabled false, while the credential and the share list are
    // removed altogether.
    EXPECT_FALSE(state->sambaAccess->at(id).enabled);
    EXPECT_FALSE(state->sambaCredentials->contains(id));
    EXPECT_FALSE(state->deviceShares->contains(id));
}

TEST_F(AppStateShareSyncTest, AChangedCredentialUnmountsEverythingBeforeMountingAgain)
{
    struct Case {
        const char* name;
        std::string username;
        std::string password;
        bool remounted;
    };
    const Case cases[] = {
        {"the same credential", "ada", "smb-secret", false},
        {"another password", "ada", "new-secret", true},
        {"another user name", "ada2", "smb-secret", true},
    };
    startSignedIn();
    for (const auto& c : cases) {
        // Each case first returns to ada with smb-secret. After a changed credential this step
        // itself remounts, so the counts are taken after it.
        offer({"Photos"});
        sync();
        const auto mounts = fileSystem->mounts().size();
        const auto unmounts = fileSystem->unmounts().size();
        offer({"Photos"}, c.password, userRecord(true, c.username));
        sync();
        EXPECT_EQ(fileSystem->unmounts().size() - unmounts, c.remounted ? 1u : 0u) << c.name;
        ASSERT_EQ(fileSystem->mounts().size() - mounts, c.remounted ? 1u : 0u) << c.name;
        if (c.remounted) {
            EXPECT_EQ(fileSystem->mounts().back().user, c.username);
            EXPECT_EQ(fileSystem->mounts().back().password, c.password);
        }
        EXPECT_EQ(state->sambaCredentials->at(id), (AppState::SambaCredential{c.username, c.password})) << c.name;
        EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", photosFolder)})) << c.name;
    }
}

TEST_F(AppStateShareSyncTest, AChangedCredentialWithABusyShareMountsNothingAndKeepsTheOldCredential)
{
    startSignedIn();
    offer({"Photos", "Docs"});
    sync();
    // Docs cannot be unmounted, so the change of credential stops halfway: Photos is already gone,
    // Docs is still mounted under the old password.
    fileSystem->makeBusy(docsFolder);
    offer({"Photos", "Docs"}, "new-secret");
    sync();
    EXPECT_EQ(fileSystem->mounts().size(), 2u);
    // The old credential stays because Docs is still mounted with it, and a stored credential that
    // differs from the offered one is how a run notices the change.
    EXPECT_EQ(state->sambaCredentials->at(id), (AppState::SambaCredential{"ada", "smb-secret"}));
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{listed("Photos", std::nullopt, MountStatus::unmounted),
                                                mountedAt("Docs", docsFolder)}));
}

TEST_F(AppStateShareSyncTest, ADisconnectDuringTheCredentialChangeUnmountLeavesNoPassword)
{
    startSignedIn();
    offer({"Photos"});
    sync();
    offer({"Photos"}, "new-secret");
    // Holding the unmount stops the run after it has read the new password and before it may
    // record it.
    fileSystem->holdNextUnmount();
    Task<> running(loop.get_executor(), state->syncShares(id, false));
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->unmountHeld(); }));
    // The sign-out completes inside that gap. When the run goes on it has to notice, or it would
    // write the new password for a device that is signed out.
    runToEnd(loop, state->disconnect(id));
    fileSystem->releaseUnmount();
    runToEnd(loop, running);
    EXPECT_FALSE(state->sambaCredentials->contains(id));
    EXPECT_EQ(fileSystem->mounts().size(), 1u) << "nothing mounted after the sign-out";
}

TEST_F(AppStateShareSyncTest, VolumesOfSharesNoLongerOfferedAreUnmountedAndForgotten)
{
    startSignedIn();
    offer({"Photos", "Docs", "Music"});
    sync();
    const std::string musicFolder = "/gvfs/smb-share:nas.local,music";
    fileSystem->makeBusy(musicFolder);
    offer({"Photos"});
    ErrorLog log;
    sync();
    // The list holds attempts, so the busy Music folder appears although its unmount failed.
    EXPECT_EQ(fileSystem->unmounts(), (std::vector<std::string>{docsFolder, musicFolder}));
    EXPECT_EQ(log.startingWith("Orphan unmount failed: path="), 1u);
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", photosFolder)}));
    std::vector<std::string> known;
    for (const auto& volume : state->knownMounts->at(id))
        known.push_back(volume.path);
    // Music leaves the share list but stays among the known mounts, because its volume is still
    // there and would otherwise be lost track of.
    EXPECT_EQ(known, (std::vector<std::string>{photosFolder, musicFolder}));
}

TEST_F(AppStateShareSyncTest, AVolumeMountedThroughAnotherHostStaysWhileThatHostStillAnswersAsTheDevice)
{
    device.addHost("10.0.0.7");
    device.addImpostorWithOtherId("10.0.0.8", "another-device");
    struct Case {
        std::string host;
        bool stays;
    };
    // The first host answers with the device's id, so its volume stays. The second answers with
    // another id, so the volume is unmounted and mounted again through nas.local. The third
    // differs from nas.local only in case and a final dot and counts as the same host.
    const Case cases[] = {{"10.0.0.7", true}, {"10.0.0.8", false}, {"NAS.local.", true}};
    startSignedIn();
    for (const auto& c : cases) {
        const std::string folder = "/gvfs/old-" + c.host;
        mounted({{c.host, "photos", folder}});
        state->knownMounts.mutate([&](auto& all) { all[id] = {{c.host, "Photos", folder}}; });
        const auto mounts = fileSystem->mounts().size();
        sync();
        EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", c.stays ? folder : photosFolder)})) << c.host;
        EXPECT_EQ(fileSystem->mounts().size() - mounts, c.stays ? 0u : 1u) << c.host;
        EXPECT_EQ(Mounter::isMountPoint(folder), c.stays) << c.host;
    }
    // Each old host is asked once, in the run that finds a volume mounted through it.
    EXPECT_EQ(identityChecks("10.0.0.7"), 1u);
    EXPECT_EQ(identityChecks("10.0.0.8"), 1u);
}

TEST_F(AppStateShareSyncTest, OfTwoVolumesOfOneShareTheOneListedBeforeKeepsItsPlace)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string kept;
    };
    // Both volumes fit the share. The path shown before the run wins, here "/gvfs/photos-1";
    // without one the first volume found is taken, "/gvfs/photos".
    const Case cases[] = {{"the second listed before", "/gvfs/photos-1", "/gvfs/photos-1"},
                          {"none listed before", std::nullopt, "/gvfs/photos"}};
    startSignedIn();
    for (const auto& c : cases) {
        mounted({{"nas.local", "photos", "/gvfs/photos"}, {"nas.local", "photos", "/gvfs/photos-1"}});
        state->deviceShares.mutate(
            [&](auto& all) { all[id] = {listed("Photos", c.before, MountStatus::mounted)}; });
        sync();
        EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", c.kept)})) << c.name;
        // Either volume serves the share, so neither case needs a mount.
        EXPECT_TRUE(fileSystem->mounts().empty()) << c.name;
    }
}

TEST_F(AppStateShareSyncTest, APrefetchedUserRecordCountsOnlyForTheSessionsAccount)
{
    startSignedIn();
    auto other = userRecord();
    // The record names another user than the session's account, so the run sets it aside and asks
    // the device itself, which gives the one request counted below.
    other.userId = "8";
    sync(true, userRecord());
    EXPECT_EQ(requestsFor("user.get"), 0u);
    sync(true, other);
    EXPECT_EQ(requestsFor("user.get"), 1u);
}

TEST_F(AppStateShareSyncTest, ARejectedLoginMidRunExpiresTheSessionAndStartsNoFurtherRun)
{
    startSignedIn();
    device.host("nas.local").replyTo("files.shares", {testing::DeviceReply::error(401, "Unauthorized")});
    sync();
    // Running until idle lets a follow-up run begin if one was queued; without it the single
    // user.get request would prove nothing.
    testing::runUntilIdle(loop);
    EXPECT_FALSE(state->sessions->contains(id));
    EXPECT_TRUE(state->expired->contains(id));
    EXPECT_EQ(requestsFor("user.get"), 1u);
    EXPECT_TRUE(fileSystem->mounts().empty());
    EXPECT_TRUE(state->mountsInProgress->empty());
}

TEST_F(AppStateShareSyncTest, ALoginReplacedDuringARunGetsABackgroundRunOfItsOwn)
{
    startSignedIn();
    fileSystem->holdMounts();
    Task<> first(loop.get_executor(), state->syncShares(id, false));
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->heldMounts() == 1; }));
    // The login is replaced while the run waits for its mount, so when the run ends the current
    // login has not been synced.
    storeSession();
    fileSystem->releaseMounts();
    runToEnd(loop, first);
    ASSERT_TRUE(runUntil(loop, [&] { return requestsFor("user.get") == 2 && state->mountsInProgress->empty(); }));
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", photosFolder)}));
    ASSERT_EQ(fileSystem->mounts().size(), 2u);
    // UIOption is the sign of a background run: the follow-up starts without the user and must not
    // raise a dialog.
    EXPECT_TRUE(fileSystem->mounts()[1].openOptions.contains("UIOption"));
}

TEST_F(AppStateShareSyncTest, SharesTheMounterRefusesAreLoggedAndListedUnmountedWhileTheOthersMount)
{
    startSignedIn();
    // The first three cannot serve as a share name in a mount address. Each fails by itself, and
    // the run goes on to Photos.
    offer({"", "..", "a/b", "Photos"});
    ErrorLog log;
    sync();
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{listed("", std::nullopt, MountStatus::unmounted),
                                                listed("..", std::nullopt, MountStatus::unmounted),
                                                listed("a/b", std::nullopt, MountStatus::unmounted),
                                                mountedAt("Photos", photosFolder)}));
    EXPECT_EQ(log.startingWith("Mount failed: share="), 3u);
    // The error domain shows that the mounter turned these names down itself, which fits the
    // single mount that reached the file system.
    EXPECT_EQ(std::ranges::count_if(log.errors, [](const std::string& message) {
                  return message.find(" domain=Mounter.MountError code=0 ") != std::string::npos;
              }),
              3);
    EXPECT_EQ(fileSystem->mounts().size(), 1u);
}

TEST_F(AppStateShareSyncTest, ASharenameListedTwiceKeepsItsFirstEntry)
{
    startSignedIn();
    // The two entries differ in name and path but share a sharename, and so would stand for the
    // same volume.
    answer("files.shares", R"([{"name":"Photos","path":"/srv/Photos","sharename":"Photos"},
                               {"name":"Pictures","path":"/srv/pictures","sharename":"Photos"}])");
    ErrorLog log;
    sync();
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", photosFolder)}));
    EXPECT_EQ(fileSystem->mounts().size(), 1u);
    // The search covers the records of all levels, as a dropped entry need not be logged as an
    // error.
    EXPECT_EQ(std::ranges::count_if(log.all, [](const std::string& message) {
                  return message.starts_with("Repeated share dropped: share=");
              }),
              1);
}

TEST_F(AppStateShareSyncTest, AMountThatEndsAfterTheSessionWasLostIsUnmountedAgainAndNeverShownMounted)
{
    struct Case {
        const char* name;
        std::function<void(AppState&)> loseTheSession;
    };
    const Case cases[] = {
        {"disconnect", [this](AppState& state) { state.disconnecting.mutate([&](auto& ids) { ids.insert(id); }); }},
        {"another sign-in under way", [this](AppState& state) { state.connecting.mutate([&](auto& ids) { ids.insert(id); }); }},
    };
    startSignedIn();
    fileSystem->holdMounts();
    for (const auto& c : cases) {
        Task<> running(loop.get_executor(), state->syncShares(id, false));
        ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->heldMounts() == 1; })) << c.name;
        c.loseTheSession(*state);
        fileSystem->releaseMounts();
        // The release ends the mount under way, and holding again prepares the next case, which
        // also waits for one held mount.
        fileSystem->holdMounts();
        runToEnd(loop, running);

        EXPECT_FALSE(Mounter::isMountPoint(photosFolder)) << c.name;
        // Unmounts add up over the cases, so the expected number is the index of the case plus
        // one: 1 after the first, 2 after the second.
        EXPECT_EQ(fileSystem->unmounts(), std::vector<std::string>(&c - cases + 1, photosFolder)) << c.name;
        EXPECT_TRUE(state->knownMounts->at(id).empty()) << c.name;
        // The entry still says mounting: a run that has lost its session takes the volume away but
        // no longer writes to the share list.
        EXPECT_EQ(sharesOf(id), (std::vector<Share>{listed("Photos", std::nullopt, MountStatus::mounting)})) << c.name;
        // Both marks are removed, whichever the case had set, so the next run finds the login
        // current again.
        state->disconnecting.mutate([&](auto& ids) { ids.erase(id); });
        state->connecting.mutate([&](auto& ids) { ids.erase(id); });
    }
}

TEST_F(AppStateShareSyncTest, WhileASignInIsUnderWayNoRunStarts)
{
    startSignedIn();
    state->connecting.mutate([&](auto& ids) { ids.insert(id); });
    const auto marks = counter["mountsInProgress"];
    sync();
    // An unchanged counter shows that the run was turned away before it marked itself as started.
    EXPECT_EQ(counter["mountsInProgress"], marks);
    EXPECT_EQ(requestsFor("user.get"), 0u);
}

TEST_F(AppStateShareSyncTest, ADisconnectDuringTheResolveLeavesNoConnectionHost)
{
    startSignedIn();
    // The resolve waits for the pinned authority: a slow Keychain holds it there.
    struct SlowKeychainAfterTheCredential final : Observer {
        testing::ScriptedGenericPasswordStore& store;
        bool armed = false;
        explicit SlowKeychainAfterTheCredential(testing::ScriptedGenericPasswordStore& store) : store(store) {}
        void fieldChanged(std::string_view field) override
        {
            // The credential is written just before the resolve, so its change is the moment to
            // slow the Keychain. The armed flag makes it happen once and tells the test that the
            // point was reached.
            if (field == "sambaCredentials" && !armed) {
                armed = true;
                store.answerAfter(1s);
            }
        }
    } slow(keychain.store());
    state->registrar.addObserver(slow);
    Task<> running(loop.get_executor(), state->syncShares(id, false));
    ASSERT_TRUE(runUntil(loop, [&] { return slow.armed; }));
    // The run goes as far as it can and then waits for the Keychain, whose answer needs the clock
    // to move by one second.
    testing::runUntilIdle(loop);
    // The sign-out begins during that wait, so the resolve ends with a host that must not be
    // recorded.
    state->disconnecting.mutate([&](auto& ids) { ids.insert(id); });
    clock.advance(1s);
    runToEnd(loop, running);
    // The observer is a local variable held by reference, so it has to be removed before the test
    // returns.
    state->registrar.removeObserver(slow);
    EXPECT_FALSE(state->connectionHosts->contains(id));
    EXPECT_TRUE(fileSystem->mounts().empty());
}

TEST_F(AppStateShareSyncTest, AShareListedUnderItsFoldedNameStaysMountedAfterARestart)
{
    // The volume carries the folded name "photos" while the device offers "Photos". Its folder
    // also differs from the one a new mount would get, so finding that path afterwards shows that
    // it was kept.
    mounted({{"nas.local", "photos", "/gvfs/photos"}});
    restart();
    EXPECT_EQ(sharesOf(id), (std::vector<Share>{mountedAt("Photos", "/gvfs/photos")}));
    EXPECT_TRUE(fileSystem->unmounts().empty());
    EXPECT_TRUE(fileSystem->mounts().empty());
}

TEST_F(AppStateShareSyncTest, TheSMBPasswordReachesOnlyTheFileSystem)
{
    startSignedIn();
    offer({"Photos", "Docs"});
    // One refused mount and, later, one rejected login bring out the error messages, where a
    // password could most easily slip in.
    fileSystem->refuseMount("smb://nas.local/Docs", 13);
    ErrorLog log;
    sync();
    device.host("nas.local").replyTo("files.shares", {testing::DeviceReply::error(401, "Unauthorized")});
    sync();
    ASSERT_TRUE(state->expired->contains(id));
    // Without this check the loop below would also pass on an empty log.
    ASSERT_FALSE(log.errors.empty());
    for (const auto& message : log.all)
        EXPECT_EQ(message.find("smb-secret"), std::string::npos) << message;
    for (const auto& mount : fileSystem->mounts())
        EXPECT_EQ(mount.url.find("smb-secret"), std::string::npos) << mount.url;
    std::ostringstream printed;
    // Printing the credential itself is covered too, since a failed comparison in a test or a log
    // line may stream the value.
    printed << AppState::SambaCredential{"ada", "smb-secret"};
    EXPECT_EQ(printed.str().find("smb-secret"), std::string::npos) << printed.str();
}

}
}
