/*
 * Checks that a system version needs both its strings, with a number or null refused in their
 * place.
 */
#include "kit/api/records/SystemVersion.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(SystemVersionTest, DecodesStrictly)
{
    // The unknown build key passes, but 1.2 is not converted to text.
    testing::expectDecoding<SystemVersion>({
        {R"({"version":"1.2.0","name":"tovrinOS 1.2.0","build":7})", true},
        {R"({"name":"tovrinOS 1.2.0"})", false},
        {R"({"version":1.2,"name":"tovrinOS 1.2.0"})", false},
        {R"({"version":"1.2.0","name":null})", false},
    });
    auto version = testing::decoded<SystemVersion>(R"({"version":"1.2.0","name":"tovrinOS 1.2.0"})");
    EXPECT_EQ(version.version, "1.2.0");
    EXPECT_EQ(version.name, "tovrinOS 1.2.0");
}

}
}
