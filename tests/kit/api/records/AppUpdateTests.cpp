/*
 * Checks that an available update decodes only with a string id and a string version, ignores
 * extra keys such as notes, rejects the number 2.2, and keeps both values through encoding and
 * decoding.
 */
#include "kit/api/records/AppUpdate.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(AppUpdateTest, DecodesStrictlyAndRoundTrips)
{
    testing::expectDecoding<AppUpdate>({
        {R"({"id":"files","version":"2.2","notes":"fixes"})", true},
        {R"({"id":"files"})", false},
        {R"({"id":"files","version":null})", false},
        {R"({"id":"files","version":2.2})", false},
        {R"({"version":"2.2"})", false},
    });
    auto update = testing::roundTripped(AppUpdate{"files", "2.2"});
    EXPECT_EQ(update.id, "files");
    EXPECT_EQ(update.version, "2.2");
}

}
}
