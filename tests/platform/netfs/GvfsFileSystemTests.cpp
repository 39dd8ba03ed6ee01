#include "platform/netfs/GvfsFileSystem.h"

#include "tests/support/GvfsShareTest.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovrin::platform::netfs {
namespace {

using testing::runToEnd;

// GIO's error codes, which are the statuses of failed mounts; G_IO_ERROR_FAILED's own is 0,
// which would read as mounted.
constexpr int failed = -1;  // G_IO_ERROR_FAILED, as for a share the server does not have
constexpr int notMounted = 16;  // G_IO_ERROR_NOT_MOUNTED
constexpr int failedHandled = 30;  // G_IO_ERROR_FAILED_HANDLED: the password question was aborted

bool contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::ranges::find(texts, text) != texts.end();
}

std::string procMounts()
{
    std::ifstream file("/proc/self/mounts");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class GvfsFileSystemTest : public testing::GvfsShareTest {
protected:
    MountReply mount(const std::string& url, const std::string& password)
    {
        return runToEnd(loop, fileSystem->mountURLSync(url, server->user(), password, {}, {}));
    }
    // Uses the server's own password, so a test that needs a refusal has to call the other
    // overload.
    MountReply mount(const std::string& url) { return mount(url, server->password()); }
};

TEST_F(GvfsFileSystemTest, MountsAShareAtItsFuseFolderWithoutPassingThePasswordOn)
{
    // Written straight into the server's folder, so finding it under the mount path shows that the
    // path leads to this share. The temporary stream closes at the end of the statement, before
    // the mount begins.
    std::ofstream(server->folder("Photos") / "a.txt") << "hi";
    auto reply = mount("smb://127.0.0.1/Photos");
    ASSERT_EQ(reply.status, 0);
    ASSERT_EQ(reply.mountPoints.size(), 1u);
    const auto& path = reply.mountPoints.front();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), session->fuseFolder());
    // gvfsd-fuse hears of a new mount a moment after the mount has ended.
    ASSERT_TRUE(testing::waitForService([&] { return std::filesystem::exists(path); }));
    EXPECT_EQ(fileSystem->listDirectory(path), std::vector<std::string>{"a.txt"});

    // gvfs lists the share folded, through the routed port, with the host as it was given.
    auto volumes = fileSystem->mountedVolumeURLs();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].path, path);
    // The URL mounted above named no port and wrote Photos; the one to remount by has the server's
    // port and photos.
    EXPECT_EQ(volumes[0].remountURL, "smb://127.0.0.1:" + std::to_string(server->port()) + "/photos/");

    // The share folder is no kernel mount point, yet the mount table has it.
    EXPECT_EQ(procMounts().find(path), std::string::npos);
    auto table = fileSystem->mountTable(true);
    ASSERT_TRUE(table);
    EXPECT_TRUE(contains(*table, path));
    EXPECT_TRUE(contains(*table, session->fuseFolder().string()));

    // Command lines can be read by other processes, so the password must not stand in one. The
    // list has to hold something first, or the loop below would pass without looking at anything.
    auto backends = session->backendCommandLines();
    EXPECT_FALSE(backends.empty());
    for (const auto& commandLine : backends)
        EXPECT_EQ(commandLine.find(server->password()), std::string::npos) << commandLine;
}

TEST_F(GvfsFileSystemTest, FailedMountAnswersAStatusAndGvfsReason)
{
    struct Case {
        std::string url;
        std::string password;
        int status;
    };
    const std::vector<Case> cases = {
        // A refused password is asked for again; the second question is aborted.
        {"smb://127.0.0.1/Photos", "wrong", failedHandled},
        {"smb://127.0.0.1/Missing", server->password(), failed},
    };
    for (const auto& c : cases) {
        auto reply = mount(c.url, c.password);
        EXPECT_EQ(reply.status, c.status) << c.url;
        EXPECT_FALSE(reply.failure.empty()) << c.url;
        EXPECT_TRUE(reply.mountPoints.empty()) << c.url;
    }
    // Both cases ran in one session, so this also shows that neither failure left a mount behind.
    EXPECT_TRUE(fileSystem->mountedVolumeURLs().empty());
}

TEST_F(GvfsFileSystemTest, AlreadyMountedShareAnswersItsFolder)
{
    auto first = mount("smb://127.0.0.1/Docs");
    ASSERT_EQ(first.status, 0);
    // Differs from the first URL only in case, so it must be taken as the same share: success, the
    // same folder and still one volume.
    auto again = mount("smb://127.0.0.1/DOCS");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.mountPoints, first.mountPoints);
    EXPECT_EQ(fileSystem->mountedVolumeURLs().size(), 1u);
}

TEST_F(GvfsFileSystemTest, UnmountedShareLeavesTheTableAtOnce)
{
    // The %20 is a URL escape for the space in the share's name.
    auto reply = mount("smb://127.0.0.1/My%20Files");
    ASSERT_EQ(reply.mountPoints.size(), 1u);
    const auto path = reply.mountPoints.front();
    runToEnd(loop, fileSystem->unmountAndEjectDevice(path));
    // Read with no wait in between: the entry has to be gone by the time the unmount has ended.
    EXPECT_FALSE(contains(*fileSystem->mountTable(true), path));
    EXPECT_TRUE(fileSystem->mountedVolumeURLs().empty());
    // A try block instead of EXPECT_THROW, because the error's domain and code are checked too.
    // The failure line is reached only if nothing was thrown.
    try {
        runToEnd(loop, fileSystem->unmountAndEjectDevice(path));
        ADD_FAILURE() << "a second unmount succeeded";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.domain(), "g-io-error-quark");
        EXPECT_EQ(error.code(), notMounted);
    }
}

class GvfsWithoutFuseTest : public testing::GvfsShareTest {
protected:
    GvfsWithoutFuseTest() : GvfsShareTest({"Photos"}, testing::GvfsSession::Fuse::absent) {}
};

TEST_F(GvfsWithoutFuseTest, SharesMountWithoutAFolderAndTheStartSaysSo)
{
    auto reply = runToEnd(loop, fileSystem->mountURLSync("smb://127.0.0.1/Photos", server->user(), server->password(), {}, {}));
    EXPECT_EQ(reply.status, 0);
    // Status 0 with no mount points means mounted but without a folder, so callers can't take a
    // success as proof of a path.
    EXPECT_TRUE(reply.mountPoints.empty());
    EXPECT_TRUE(fileSystem->mountedVolumeURLs().empty());
    auto errors = loggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("gvfsd-fuse is not running"), std::string::npos) << errors[0];
}

}
}
