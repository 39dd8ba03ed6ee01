/*
 * Checks that a share is read from JSON only when its three strings are present and well typed,
 * and that the input for adding one writes just the path.
 */
#include "kit/api/records/Share.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(ShareTest, DecodesStrictly)
{
    // The extra readOnly key in the first row is ignored, not an error.
    testing::expectDecoding<Share>({
        {R"({"name":"Photos","path":"/data/photos","sharename":"photos","readOnly":false})", true},
        {R"({"name":"Photos","path":"/data/photos"})", false},
        {R"({"name":"Photos","path":"/data/photos","sharename":null})", false},
        {R"({"name":"Photos","path":7,"sharename":"photos"})", false},
    });
    auto share = testing::decoded<Share>(R"({"name":"Photos","path":"/data/photos","sharename":"photos"})");
    EXPECT_EQ(share.name, "Photos");
    EXPECT_EQ(share.path, "/data/photos");
    EXPECT_EQ(share.sharename, "photos");
}

TEST(ShareTest, AddShareInputWritesThePath)
{
    EXPECT_EQ(json::encode(AddShareInput{"/home/bo"}).dump(), R"({"path":"/home/bo"})");
}

}
}
