/*
 * Checks that receipts are read strictly from JSON and that the query naming the wanted resources
 * is written in full, an empty list included.
 */
#include "kit/api/records/PhotoBackupResourceReceipt.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(PhotoBackupResourceReceiptTest, DecodesStrictlyAndKeepsSixtyFourBitCounts)
{
    // The unknown key sha is tolerated, while 9223372036854775808, one above the signed 64-bit
    // maximum, must be refused rather than wrapped.
    testing::expectDecoding<PhotoBackupResourceReceipt>({
        {R"({"resourceKey":"r1","bytes":0,"sha":"ab"})", true},
        {R"({"resourceKey":"r1"})", false},
        {R"({"resourceKey":"r1","bytes":null})", false},
        {R"({"resourceKey":"r1","bytes":1.5})", false},
        {R"({"resourceKey":"r1","bytes":"12"})", false},
        {R"({"resourceKey":"r1","bytes":9223372036854775808})", false},
        {R"({"bytes":12})", false},
    });
    auto receipts = testing::decoded<std::vector<PhotoBackupResourceReceipt>>(
        R"([{"resourceKey":"r1","bytes":9007199254740993},{"resourceKey":"r2","bytes":-1}])");
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so counts must
    // stay integers throughout. Negative counts are accepted.
    EXPECT_EQ(receipts, (std::vector<PhotoBackupResourceReceipt>{{"r1", 9007199254740993}, {"r2", -1}}));
}

TEST(PhotoBackupResourceReceiptTest, InputWritesEveryQuery)
{
    PhotoBackupResourceReceiptInput input{"s1", {{"r1", "heic"}, {"r2", "mov"}}};
    EXPECT_EQ(json::encode(input), json::parse(R"({"sourceId":"s1","resources":[
        {"resourceKey":"r1","fileExtension":"heic"},{"resourceKey":"r2","fileExtension":"mov"}]})"));
    EXPECT_EQ(json::encode(PhotoBackupResourceReceiptInput{"s1", {}}), json::parse(R"({"sourceId":"s1","resources":[]})"));
}

}
}
