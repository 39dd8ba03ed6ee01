/*
 * Checks how Mounter turns a host, share name and credentials into a mount request, how it finds
 * the folder of the mounted share, and how it lists, filters and ends mounts. The MounterTest
 * cases talk to a ScriptedFileSystem that the fixture installs through replaceSystemFileSystem: a
 * test scripts the answers, runs a Mounter task to its end on the fixture's loop, then reads back
 * the calls that were recorded. The MounterRulesTest cases install no file system, as they cover
 * host keys, filtering and the queue.
 */
#include "app/state/Mounter.h"

#include "app/state/HostKey.h"
#include "core/CancellationError.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedFileSystem.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace tovrin {
namespace {

using platform::netfs::FileSystemError;
using platform::netfs::MountedVolume;
using platform::netfs::MountReply;
using platform::netfs::Options;
using testing::runToEnd;
using testing::ScriptedFileSystem;

class MounterTest : public ::testing::Test {
protected:
    // Mounter's functions take no file system as an argument, so the script has to be installed
    // before a test calls them.
    void SetUp() override { platform::netfs::replaceSystemFileSystem(fileSystem); }
    void TearDown() override { platform::netfs::replaceSystemFileSystem(nullptr); }

    // Runs one mount to its end with fixed credentials, which the URL cases compare with the
    // recorded call. An error thrown by the task comes out of this call, and mountFailure relies
    // on that.
    std::string mount(std::string host, std::string sharename, bool forceNewSession = false, bool silent = false)
    {
        return runToEnd(loop, Mounter::mount(std::move(host), std::move(sharename), "ana", "s3cret", forceNewSession,
                                             silent));
    }

    // The message of the MountError that the mount ends with; empty when it succeeds.
    std::string mountFailure(std::string host, std::string sharename)
    {
        // Only MountError is turned into text. Another kind of exception passes through and fails
        // the test instead of looking like a refused mount.
        try {
            mount(std::move(host), std::move(sharename));
        } catch (const Mounter::MountError& error) {
            return error.message();
        }
        return {};
    }

    asio::io_context loop;
    // Shared, because SetUp hands the same object to the platform layer while the test goes on
    // scripting it and reading its records.
    std::shared_ptr<ScriptedFileSystem> fileSystem = std::make_shared<ScriptedFileSystem>();
};

TEST_F(MounterTest, RefusesInvalidShareNamesBeforeAskingTheFileSystem)
{
    // Either kind of slash is refused anywhere in the name, but dots only when the whole name is
    // "." or "..". That is why ".hidden" and "..." pass below.
    for (std::string name : {"", "/", "\\", ".", "..", "a/b", "a\\b"}) {
        EXPECT_EQ(mountFailure("tovrin.local", name), "Invalid sharename: " + name);
        EXPECT_THROW(Mounter::validateSharename(name), Mounter::MountError) << name;
    }
    for (std::string name : {".hidden", "...", "My Files"})
        EXPECT_NO_THROW(Mounter::validateSharename(name)) << name;
    // No recorded mount shows that the name was checked before any request went out.
    EXPECT_TRUE(fileSystem->mounts().empty());
}

TEST_F(MounterTest, MountsTheShareURLWithTheCredentialsAndOnlyTheOptionsAskedFor)
{
    struct Case {
        std::string host;
        std::string sharename;
        bool forceNewSession;
        bool silent;
        std::string url;
        Options openOptions;
    };
    // Share names are percent-encoded byte by byte from UTF-8: "É" is C3 89 and so becomes %C3%89,
    // and a literal "%" becomes %25. All trailing dots of the host go, not just one, and an IPv6
    // address gets brackets because its colons would otherwise read as the start of a port.
    const std::vector<Case> cases = {
        {"tovrin.local", "Photos", false, false, "smb://tovrin.local/Photos", {}},
        {"tovrin.local", "My Files", false, false, "smb://tovrin.local/My%20Files", {}},
        {"tovrin.local", "Été Ü", false, false, "smb://tovrin.local/%C3%89t%C3%A9%20%C3%9C", {}},
        {"tovrin.local", "50%", false, false, "smb://tovrin.local/50%25", {}},
        // The file system refuses a host with a trailing dot; the letter case stays.
        {"Tovrin.LOCAL.", "Docs", false, false, "smb://Tovrin.LOCAL/Docs", {}},
        {"127.0.0.1..", "Docs", false, false, "smb://127.0.0.1/Docs", {}},
        {"fe80::1", "Docs", false, false, "smb://[fe80::1]/Docs", {}},
        {"tovrin.local", "Photos", true, false, "smb://tovrin.local/Photos", {{"ForceNewSession", true}}},
        {"tovrin.local", "Photos", false, true, "smb://tovrin.local/Photos", {{"UIOption", std::string("NoUI")}}},
    };
    // One scripted answer serves all the cases, since it stays in force until another replaces it.
    fileSystem->answerMounts({0, {"/run/user/0/gvfs/share"}, {}});
    for (const auto& c : cases) {
        EXPECT_EQ(mount(c.host, c.sharename, c.forceNewSession, c.silent), "/run/user/0/gvfs/share");
        // The records pile up over the loop, so the last one belongs to the mount just made.
        auto call = fileSystem->mounts().back();
        EXPECT_EQ(call.url, c.url) << c.host << " " << c.sharename;
        // The options are compared as a whole, so an option that was not asked for fails the case
        // too.
        EXPECT_EQ(call.openOptions, c.openOptions) << c.url;
        EXPECT_TRUE(call.mountOptions.empty());
        EXPECT_EQ(call.user, "ana");
        EXPECT_EQ(call.password, "s3cret");
    }
}

TEST_F(MounterTest, HostsThatNameNoServerGiveNoURL)
{
    for (std::string host : {"", ".", "a b", "evil.example/x", "user@tovrin.local"})
        EXPECT_EQ(mountFailure(host, "Photos"), "Failed to build SMB URL for Photos") << host;
    EXPECT_TRUE(fileSystem->mounts().empty());
}

TEST_F(MounterTest, FailedStatusNamesTheShareAndTheStatus)
{
    // Both positive and negative statuses are failures. The message carries the number, while the
    // file system's own text is kept apart in reason().
    fileSystem->answerMounts({30, {}, "Password dialog cancelled"});
    EXPECT_EQ(mountFailure("tovrin.local", "Photos"), "Mounting Photos failed (30)");
    fileSystem->answerMounts({-1, {}, "Connection refused"});
    EXPECT_EQ(mountFailure("tovrin.local", "Photos"), "Mounting Photos failed (-1)");
    // The -1 answer is still in force here. The error is caught directly because mountFailure
    // returns its message and drops the reason.
    try {
        mount("tovrin.local", "Photos");
        ADD_FAILURE() << "the mount succeeded";
    } catch (const Mounter::MountError& error) {
        EXPECT_EQ(error.reason(), "Connection refused") << "the file system's reason goes with the error";
    }
}

TEST_F(MounterTest, FirstNonEmptyMountPointIsTheAnswerWithoutListingVolumes)
{
    // The empty first entry is skipped and "/other" is never reached. The count of zero listings
    // shows that the volume list is consulted only when the reply itself names no folder.
    fileSystem->answerMounts({0, {"", "/run/user/0/gvfs/photos", "/other"}, {}});
    EXPECT_EQ(mount("tovrin.local", "Photos"), "/run/user/0/gvfs/photos");
    EXPECT_EQ(fileSystem->volumeListings(), 0);
}

TEST_F(MounterTest, WithoutMountPointsTheOneListedVolumeOfTheHostAndShareKeyIsTheAnswer)
{
    // Differs from the requested host and share in letter case, a trailing dot and a trailing
    // slash, and still has to match.
    const MountedVolume folded{"/gvfs/photos", "smb://TOVRIN.local./photos/"};
    const MountedVolume otherHost{"/gvfs/other", "smb://10.0.0.7/photos/"};
    const MountedVolume otherShare{"/gvfs/docs", "smb://tovrin.local/docs/"};
    // A reply that holds nothing but an empty string counts as having no mount points, which sends
    // the search to the volume list.
    fileSystem->answerMounts({0, {""}, {}});

    fileSystem->setVolumes({otherHost, folded, otherShare});
    EXPECT_EQ(mount("tovrin.local", "Photos"), "/gvfs/photos");

    // The status was 0, yet the caller gets a MountError, because there is no path to return.
    fileSystem->setVolumes({otherHost, otherShare});
    EXPECT_EQ(mountFailure("tovrin.local", "Photos"), "Mounted Photos, but couldn't determine its location");

    // Both volumes reduce to the host tovrin.local and the share photos. With two candidates the
    // mount ends in the same error instead of taking the first.
    fileSystem->setVolumes({folded, {"/gvfs/photos-1", "smb://tovrin.local/Photos"}});
    EXPECT_EQ(mountFailure("tovrin.local", "Photos"), "Mounted Photos, but couldn't determine its location");
}

TEST_F(MounterTest, MountedSharesAreTheReadableSMBVolumesInOrder)
{
    // Volumes b to e drop out: another scheme, no host, no share and no URL. The scheme of a
    // matches in capitals, f loses its port and has %20 decoded, and g loses its brackets.
    fileSystem->setVolumes({
        {"/gvfs/a", "SMB://tovrin.local/Photos/"},
        {"/gvfs/b", "afp://tovrin.local/Photos"},
        {"/gvfs/c", "smb:///Photos"},
        {"/gvfs/d", "smb://tovrin.local/"},
        {"/gvfs/e", std::nullopt},
        {"/gvfs/f", "smb://127.0.0.1:4450/my%20files/"},
        {"/gvfs/g", "smb://[fe80::1]/Docs"},
    });
    auto shares = runToEnd(loop, Mounter::mountedShares());
    // Stops the test on a wrong count, as the indexing below would otherwise read past the end.
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].host, "tovrin.local");
    EXPECT_EQ(shares[0].sharename, "Photos");
    EXPECT_EQ(shares[0].path, "/gvfs/a");
    EXPECT_EQ(shares[1].host, "127.0.0.1");
    EXPECT_EQ(shares[1].sharename, "my files");
    EXPECT_EQ(shares[1].path, "/gvfs/f");
    EXPECT_EQ(shares[2].host, "fe80::1");
    EXPECT_EQ(shares[2].sharename, "Docs");
}

TEST_F(MounterTest, RefusedUnmountReachesTheCallerUnchanged)
{
    // This one runs before failures are switched on, so the record at the end holds a successful
    // and a refused unmount, in that order.
    runToEnd(loop, Mounter::unmount("/gvfs/a"));
    fileSystem->failUnmounts(FileSystemError("g-io-error-quark", 26, "Device or resource busy"));
    try {
        runToEnd(loop, Mounter::unmount("/gvfs/b"));
        ADD_FAILURE() << "the unmount succeeded";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.domain(), "g-io-error-quark");
        EXPECT_EQ(error.code(), 26);
        EXPECT_STREQ(error.what(), "Device or resource busy");
    }
    EXPECT_EQ(fileSystem->unmounts(), (std::vector<std::string>{"/gvfs/a", "/gvfs/b"}));
}

TEST_F(MounterTest, PrimingListsTheFolderOnceAndIgnoresFailures)
{
    runToEnd(loop, Mounter::primeNetworkVolumeAccess("/gvfs/a"));
    // The failed listing of /gvfs/b is swallowed but still recorded, and the single entry shows
    // that it is not tried again.
    fileSystem->failListings();
    EXPECT_NO_THROW(runToEnd(loop, Mounter::primeNetworkVolumeAccess("/gvfs/b")));
    EXPECT_EQ(fileSystem->listings(), (std::vector<std::string>{"/gvfs/a", "/gvfs/b"}));
}

TEST_F(MounterTest, MountPointIsAnExactEntryOfTheMountTable)
{
    // The lookup compares whole strings: the same path with a trailing slash is no match, and
    // neither is a parent folder of an entry.
    fileSystem->setMountTable(std::vector<std::string>{"/", "/run/user/0/gvfs/smb-share:server=h,share=photos"});
    EXPECT_TRUE(Mounter::isMountPoint("/run/user/0/gvfs/smb-share:server=h,share=photos"));
    EXPECT_FALSE(Mounter::isMountPoint("/run/user/0/gvfs/smb-share:server=h,share=photos/"));
    EXPECT_FALSE(Mounter::isMountPoint("/run/user/0/gvfs"));
    // Without a table even "/" is no mount point, although the table before it listed "/".
    fileSystem->setMountTable(std::nullopt);
    EXPECT_FALSE(Mounter::isMountPoint("/"));
}

TEST_F(MounterTest, ACancelledCallerStopsWaitingAndTheMountIsLeftToTheFileSystem)
{
    fileSystem->answerMounts({0, {"/gvfs/photos"}, {}});
    fileSystem->holdMounts();
    Task<std::string> mounting(loop.get_executor(), Mounter::mount("tovrin.local", "Photos", "ana", "s3cret", false, false));
    // The mount must have reached the file system before the cancel. Otherwise this would test the
    // same thing as the second half, where the task is cancelled before it starts.
    ASSERT_TRUE(testing::runUntil(loop, [&] { return fileSystem->heldMounts() == 1; }));
    mounting.cancel();
    EXPECT_THROW(runToEnd(loop, mounting), CancellationError);
    // The request is still pending after its caller has ended, so cancelling was not passed on to
    // the file system.
    EXPECT_EQ(fileSystem->heldMounts(), 1u);
    // Its late answer reaches nobody.
    fileSystem->releaseMounts();
    testing::runUntilIdle(loop);
    EXPECT_EQ(fileSystem->mounts().size(), 1u);

    Task<std::string> cancelledFirst(loop.get_executor(), Mounter::mount("tovrin.local", "Docs", "ana", "s3cret", false, false));
    cancelledFirst.cancel();
    EXPECT_THROW(runToEnd(loop, cancelledFirst), CancellationError);
    // The one recorded mount is that of Photos above; Docs never got as far as a request.
    EXPECT_EQ(fileSystem->mounts().size(), 1u) << "a mount asked for once cancelled is not started";
}

TEST_F(MounterTest, ACancelledCallerStopsWaitingAndTheUnmountIsLeftToTheFileSystem)
{
    fileSystem->mountLikeGvfs();
    const auto path = runToEnd(loop, Mounter::mount("tovrin.local", "Photos", "ana", "s3cret", false, false));
    fileSystem->holdNextUnmount();
    Task<> unmounting(loop.get_executor(), Mounter::unmount(path));
    ASSERT_TRUE(testing::runUntil(loop, [&] { return fileSystem->unmountHeld(); }));
    unmounting.cancel();
    EXPECT_THROW(runToEnd(loop, unmounting), CancellationError);
    // Giving up the wait does not undo or finish anything: the path stays in the mount table until
    // the held unmount is released.
    EXPECT_TRUE(Mounter::isMountPoint(path));
    fileSystem->releaseUnmount();
    testing::runUntilIdle(loop);
    EXPECT_FALSE(Mounter::isMountPoint(path)) << "the file system ends it all the same";
}

TEST(MounterRulesTest, FilterKeepsTheDevicesHostsAndItsKnownMountsThroughOtherHosts)
{
    const std::vector<Mounter::MountedShare> mounts = {
        {"tovrin.local", "photos", "/gvfs/photos"},
        {"10.0.0.7", "docs", "/gvfs/docs"},
        {"10.0.0.8", "music", "/gvfs/music"},
        {"10.0.0.7", "films", "/gvfs/films"},
    };
    // Known mounts are recorded as offered; the file system lists the share names folded.
    const std::vector<Mounter::MountedShare> known = {
        {"10.0.0.7.", "Docs", "/gvfs/docs"},
        {"10.0.0.8", "Music", "/gvfs/elsewhere"},
        {"10.0.0.9", "films", "/gvfs/films"},
    };
    // photos stays because its host has the same key as "Tovrin.local.". docs stays because a
    // known mount agrees in host key, folded share name and path. music fails on the path and
    // films on the host, so one differing part is enough to drop a mount.
    auto kept = Mounter::filterMounts(mounts, {"Tovrin.local."}, known);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].path, "/gvfs/photos");
    EXPECT_EQ(kept[1].path, "/gvfs/docs");
    EXPECT_TRUE(Mounter::filterMounts(mounts, {}, {}).empty());
}

TEST(MounterRulesTest, HostKeyTrimsEveryOuterDotAndLowersTheCase)
{
    EXPECT_TRUE(Mounter::isSameHost("..Tovrin.LOCAL..", "tovrin.local"));
    EXPECT_TRUE(Mounter::isSameHost("ÉTÉ.local", "été.local"));
    // Dots inside the name count, so only those at either end are ignored.
    EXPECT_FALSE(Mounter::isSameHost("tovrin..local", "tovrin.local"));
    EXPECT_EQ(hostKey(".a.B."), "a.b");
    auto keys = normalizedHosts({"Tovrin.local.", "tovrin.local", "10.0.0.7"});
    // Compared as a set, since the order of the keys does not matter. The two spellings of
    // tovrin.local share one key.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"tovrin.local", "10.0.0.7"}));
}

TEST(MounterRulesTest, QueueIsTheOneConcurrentQueueOfTheMounter)
{
    EXPECT_EQ(Mounter::queue().label(), "com.tovrin.app.smb-filesystem");
    EXPECT_EQ(&Mounter::queue(), &Mounter::queue());
}

}
}
