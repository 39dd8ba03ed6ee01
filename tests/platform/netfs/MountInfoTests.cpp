/*
 * Checks which mount points are read from mountinfo text, how they are decoded and which lines are
 * left out.
 */
#include "platform/netfs/MountInfo.h"

#include <gtest/gtest.h>

namespace tovrin::platform::netfs {
namespace {

TEST(MountInfoTest, ListsTheDecodedMountPointsOfWellFormedLines)
{
    // Octal 040 is a space and 134 a backslash, so the third line gives "/mnt/My Files\x". The
    // line without the " - " separator and the empty one give nothing; the two-digit \04 is no
    // escape and stays.
    const std::string mountinfo =
        "22 1 0:21 / / rw,relatime shared:1 - overlay overlay rw\n"
        "35 22 0:33 / /run/user/0/gvfs rw,nosuid,nodev,relatime shared:20 - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=0\n"
        "36 22 8:1 / /mnt/My\\040Files\\134x rw master:1 - ext4 /dev/sda1 rw\n"
        "37 22 8:2 / /mnt/cut rw\n"
        "\n"
        "38 22 8:3 / /mnt/\\04 rw - ext4 /dev/sda3 rw\n";
    EXPECT_EQ(mountPointsIn(mountinfo),
              (std::vector<std::string>{"/", "/run/user/0/gvfs", "/mnt/My Files\\x", "/mnt/\\04"}));
}

}
}
