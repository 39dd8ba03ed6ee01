#include "app/state/Mounter.h"

#include "platform/netfs/ShareKey.h"
#include "tests/support/GvfsShareTest.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SessionBusTraffic.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using testing::runToEnd;

class MounterGvfsTest : public testing::GvfsShareTest {
protected:
    using GvfsShareTest::GvfsShareTest;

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
    EXPECT_EQ(shares[0].host, "127.0.0.1");
    EXPECT_EQ(shares[0].path, path);
}

TEST_F(MounterGvfsTest, FoldedShareIsTheKnownMountOfItsOfferedName)
{
    const auto path = mount("127.0.0.1", "My Files");
    auto shares = runToEnd(loop, Mounter::mountedShares());
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].sharename, "my files");
    EXPECT_EQ(shares[0].sharename, platform::netfs::shareKey("My Files"));
    // Recorded as offered, through an address the device no longer lists.
    const std::vector<Mounter::MountedShare> known = {{"127.0.0.1", "My Files", path}};
    auto kept = Mounter::filterMounts(shares, {"tovrin.local"}, known);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, path);
}

class MounterGvfsWithoutFuseTest : public MounterGvfsTest {
protected:
    MounterGvfsWithoutFuseTest() : MounterGvfsTest({"Photos"}, testing::GvfsSession::Fuse::absent) {}
};

TEST_F(MounterGvfsWithoutFuseTest, MountWithoutAFolderHasNoLocation)
{
    try {
        mount("127.0.0.1", "Photos");
        ADD_FAILURE() << "the mount gave a folder";
    } catch (const Mounter::MountError& error) {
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
    testing::SessionBusTraffic traffic;
    for (const auto& path : paths)
        EXPECT_TRUE(Mounter::isMountPoint(path));
    EXPECT_FALSE(Mounter::isMountPoint(paths.front() + "/"));
    EXPECT_EQ(runToEnd(loop, Mounter::mountedShares()).size(), 20u);
    EXPECT_EQ(traffic.sentMessages(), 0);
}

}
}
