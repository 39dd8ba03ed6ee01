/*
 * Checks which JSON texts decode into a DiscoveryInfo and which are refused, then reads back the
 * fields of an accepted one.
 */
#include "kit/devices/DiscoveryInfo.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(DiscoveryInfoTest, DecodesStrictly)
{
    // Unknown keys such as "version" are tolerated. A missing id or onboarded flag is not, nor is
    // null or another JSON type: 1 and "true" do not pass for a bool, nor 7 for an id.
    testing::expectDecoding<DiscoveryInfo>({
        {R"({"id":"d1","device":"Tovrin Home","onboarded":true})", true},
        {R"({"id":"d1","device":"Tovrin Home","onboarded":false,"version":"2.1","extra":null})", true},
        {R"({"id":"d1","device":"Tovrin Home"})", false},
        {R"({"id":"d1","device":"Tovrin Home","onboarded":null})", false},
        {R"({"id":"d1","device":"Tovrin Home","onboarded":"true"})", false},
        {R"({"id":"d1","device":"Tovrin Home","onboarded":1})", false},
        {R"({"device":"Tovrin Home","onboarded":true})", false},
        {R"({"id":7,"device":"Tovrin Home","onboarded":true})", false},
        {R"({"id":"d1","device":null,"onboarded":true})", false},
        {R"(["d1","Tovrin Home",true])", false},
    });
    auto info = testing::decoded<DiscoveryInfo>(R"({"id":"d1","device":"Tovrin Home","onboarded":true})");
    EXPECT_EQ(info.id, "d1");
    EXPECT_EQ(info.device, "Tovrin Home");
    EXPECT_TRUE(info.onboarded);
}

}
}
