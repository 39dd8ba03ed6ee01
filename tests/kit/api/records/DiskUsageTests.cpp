/*
 * Checks decoding of a device's storage figures and the sums computed from their app and machine
 * lists. The apps list is required, while machines may be absent or null, and a malformed entry in
 * either list fails the whole record.
 */
#include "kit/api/records/DiskUsage.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(DiskUsageTest, DecodesStrictly)
{
    testing::expectDecoding<DiskUsage>({
        {R"({"size":1e12,"totalUsed":5,"system":1,"files":2,"apps":[]})", true},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1,"apps":[{"id":"a","used":1,"name":"A"}],"machines":null,"disks":[]})", true},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1,"apps":[],"machines":[{"id":"m","name":"M","osId":"linux","used":0.5}]})", true},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1})", false},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1,"apps":null})", false},
        {R"({"size":"1","totalUsed":1,"system":1,"files":1,"apps":[]})", false},
        {R"({"totalUsed":1,"system":1,"files":1,"apps":[]})", false},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1,"apps":[{"id":"a"}]})", false},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1,"apps":[{"id":"a","used":"1"}]})", false},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1,"apps":[],"machines":[{"id":"m","name":"M","used":1}]})", false},
        {R"({"size":1,"totalUsed":1,"system":1,"files":1,"apps":[],"machines":{}})", false},
    });
}

// The fractions 0.25 and 299.75 are exact in binary, so the sum can be compared with 300 directly.
// Absent machines count as 0 and are not written.
TEST(DiskUsageTest, SumsUsageAndLeavesAbsentMachinesOut)
{
    auto usage = testing::decoded<DiskUsage>(
        R"({"size":1000,"totalUsed":600,"system":100,"files":200,"apps":[{"id":"a","used":0.25},{"id":"b","used":299.75}]})");
    EXPECT_EQ(usage.appsUsed(), 300);
    EXPECT_EQ(usage.machinesUsed(), 0);
    EXPECT_FALSE(json::encode(usage).contains("machines"));
    EXPECT_EQ(testing::roundTripped(usage), usage);

    usage.apps.clear();
    usage.machines = {{"m1", "Desk", "linux", 40}, {"m2", "Laptop", "macos", 2}};
    EXPECT_EQ(usage.appsUsed(), 0);
    EXPECT_EQ(usage.machinesUsed(), 42);
    EXPECT_EQ(testing::roundTripped(usage), usage);
    // Clears the list inside the optional without resetting the optional. The sum is 0 as for
    // absent machines, but the key is now written as an empty array, so the two states stay
    // distinct.
    usage.machines->clear();
    EXPECT_EQ(usage.machinesUsed(), 0);
    EXPECT_EQ(json::encode(usage)["machines"], json::Json::array());
}

}
}
