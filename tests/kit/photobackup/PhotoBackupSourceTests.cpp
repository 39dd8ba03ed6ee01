/*
 * Checks the JSON form of a backup source: id, account id and name are all required strings, so a
 * number or null is refused, while an unknown key is ignored. It also checks that encoding gives
 * back exactly those three keys and that a different account makes sources unequal.
 */
#include "kit/photobackup/PhotoBackupSource.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin {
namespace {

TEST(PhotoBackupSourceTest, DecodesStrictlyAndRoundTrips)
{
    testing::expectDecoding<PhotoBackupSource>({
        {R"({"id":"s1","accountId":"0","name":"Ada's laptop"})", true},
        {R"({"id":"s1","accountId":"0","name":"Ada's laptop","createdAt":5})", true},
        {R"({"id":"s1","accountId":"0"})", false},
        {R"({"id":"s1","accountId":null,"name":"Ada's laptop"})", false},
        {R"({"id":"s1","accountId":0,"name":"Ada's laptop"})", false},
        {R"({"accountId":"0","name":"Ada's laptop"})", false},
    });
    PhotoBackupSource source{"s1", "0", "Ada's laptop"};
    EXPECT_EQ(testing::roundTripped(source), source);
    EXPECT_EQ(json::encode(source), json::parse(R"({"id":"s1","accountId":"0","name":"Ada's laptop"})"));
    EXPECT_NE(source, (PhotoBackupSource{"s1", "1", "Ada's laptop"}));
}

}
}
