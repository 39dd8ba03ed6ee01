/*
 * Runs the mounter against a real GVfs session and a share server on loopback. Tests mount through
 * one helper that uses the server's credentials, then compare the returned path with the mount
 * test, the listing and the filter. Further fixtures leave out FUSE or offer twenty shares.
 */
#include "app/state/Mounter.h"

#include "app/state/ErrorFields.h"
#include "platform/netfs/LoopbackPorts.h"
#include "platform/netfs/ShareKey.h"
#include "tests/support/GvfsShareTest.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SessionBusTraffic.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrin {
namespace {

using testing::runToEnd;

class MounterGvfsTest : public testing::GvfsShareTest {
protected:
    using GvfsShareTest::GvfsShareTest;

    // Returns the folder of the mounted share; a failed mount is thrown from here as a MountError.
    std::string mount(const std::string& host, const std::string& sharename)
    {
        return runToEnd(loop, Mounter::mount(host, sharename, server->user(), server->password(), false, true));
    }
};

TEST_F(MounterGvfsTest, MountPointHoldsFromTheMountUntilTheUnmount)
{
    const auto path = mount("127.0.0.1", "Photos");
    EXPECT_TRUE(Mounter::isMountPoint(path));
    runToEnd(loop, Mounter::unmount(path));
    EXPECT_FALSE(Mounter::isMountPoint(path));
}

TEST_F(MounterGvfsTest, HostWithTrailingDotsMounts)
{
    const auto path = mount("127.0.0.1..", "Docs");
    auto shares = runToEnd(loop, Mounter::mountedShares());
    ASSERT_EQ(shares.size(), 1u);
    // Both trailing dots are gone from the listed host, so it can be compared with a host written
    // without them.
    EXPECT_EQ(shares[0].host, "127.0.0.1");
    EXPECT_EQ(shares[0].path, path);
}

TEST_F(MounterGvfsTest, FoldedShareIsTheKnownMountOfItsOfferedName)
{
    const auto path = mount("127.0.0.1", "My Files");
    auto shares = runToEnd(loop, Mounter::mountedShares());
    ASSERT_EQ(shares.size(), 1u);
    // The listing gives the folded name, not the "My Files" that was asked for.
    EXPECT_EQ(shares[0].sharename, "my files");
    EXPECT_EQ(shares[0].sharename, platform::netfs::shareKey("My Files"));
    // Recorded as offered, through an address the device no longer lists.
    const std::vector<Mounter::MountedShare> known = {{"127.0.0.1", "My Files", path}};
    // The volume's host is not among the allowed hosts, so only the known mount can keep it. That
    // works only if "My Files" and "my files" count as the same share.
    auto kept = Mounter::filterMounts(shares, {"tovrin.local"}, known);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, path);
}

// A loopback port that refuses connections: bound, so nothing else takes it, but not listening.
class RefusedPort {
public:
    RefusedPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // Port 0 lets the system pick a free port, which getsockname then reads back.
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t length = sizeof address;
        // If either call fails the port stays 0, which the test using it asserts against.
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    // The socket stays open for the object's whole life, because closing it would free the port
    // for others.
    ~RefusedPort() { ::close(socket_); }
    // A copy would close the same descriptor a second time.
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

TEST_F(MounterGvfsTest, AFailedMountCarriesAStatusAndTheReasonOfGvfs)
{
    RefusedPort refused;
    ASSERT_NE(refused.port(), 0);
    platform::netfs::testing::routeToLoopback("localhost", refused.port());
    struct Case {
        const char* name;
        const char* host;
        const char* sharename;
    };
    const Case cases[] = {{"missing share", "127.0.0.1", "Missing"}, {"refused port", "localhost", "Photos"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            mount(c.host, c.sharename);
            // Records the failure without throwing, so the remaining case still runs.
            ADD_FAILURE() << "the mount succeeded";
        } catch (const Mounter::MountError& error) {
            const std::string failed = std::string("Mounting ") + c.sharename + " failed (";
            EXPECT_TRUE(error.message().starts_with(failed)) << error.message();
            // A status of 0 would read as success, so a failed mount must carry another number.
            EXPECT_NE(error.message(), failed + "0)");
            EXPECT_FALSE(error.reason().empty());
            // The exception pointer has to be taken inside the handler, where this error is still
            // the current one.
            EXPECT_EQ(errorFields(std::current_exception()).description, error.message() + ": " + error.reason());
        }
    }
    EXPECT_TRUE(runToEnd(loop, Mounter::mountedShares()).empty());
}

class MounterGvfsWithoutFuseTest : public MounterGvfsTest {
protected:
    // Without FUSE a share can be mounted in GVfs but has no folder in the file system.
    MounterGvfsWithoutFuseTest() : MounterGvfsTest({"Photos"}, testing::GvfsSession::Fuse::absent) {}
};

TEST_F(MounterGvfsWithoutFuseTest, MountWithoutAFolderHasNoLocation)
{
    try {
        mount("127.0.0.1", "Photos");
        ADD_FAILURE() << "the mount gave a folder";
    } catch (const Mounter::MountError& error) {
        // The mount itself worked, so the message has no status, only that there is no path to
        // give back.
        EXPECT_EQ(error.message(), "Mounted Photos, but couldn't determine its location");
    }
}

std::vector<std::string> twentyShares()
{
    std::vector<std::string> names;
    for (int index = 1; index <= 20; ++index)
        names.push_back("Share " + std::to_string(index));
    return names;
}

class MounterGvfsTwentyMountsTest : public MounterGvfsTest {
protected:
    MounterGvfsTwentyMountsTest() : MounterGvfsTest(twentyShares()) {}
};

TEST_F(MounterGvfsTwentyMountsTest, MountTestsAndListingsAskNothingOfTheBus)
{
    std::vector<std::string> paths;
    for (const auto& share : shares)
        paths.push_back(mount("127.0.0.1", share));
    // Made after the mounts, which do talk over the bus, so that only the tests and the listing
    // below are measured.
    testing::SessionBusTraffic traffic;
    for (const auto& path : paths)
        EXPECT_TRUE(Mounter::isMountPoint(path));
    // The path has to match as written: the same folder with a slash at its end is not taken for a
    // mount point.
    EXPECT_FALSE(Mounter::isMountPoint(paths.front() + "/"));
    EXPECT_EQ(runToEnd(loop, Mounter::mountedShares()).size(), 20u);
    EXPECT_EQ(traffic.sentMessages(), 0);
}

}
}
