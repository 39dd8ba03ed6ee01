/*
 * Checks that user details are read from JSON strictly, nested wallpaper included. A table of
 * accepted and refused bodies comes first, then one decoded value is inspected field by field.
 */
#include "kit/api/records/UserInfo.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(UserInfoTest, DecodesStrictly)
{
    // The accepted row carries an unknown totp key. Each refused row spoils one field: a missing
    // flag, a flag written as text, a null role, no wallpaper, and a path inside an array.
    testing::expectDecoding<UserInfo>({
        {R"({"userId":"1","name":"Bo","role":"member","homePath":"/home/bo","sambaEnabled":true,"sambaUsername":"bo",
             "wallpaper":{"id":"3","brandColorHsl":"y"},"totp":false})", true},
        {R"({"userId":"1","name":"Bo","role":"member","homePath":"/home/bo","sambaUsername":"bo",
             "wallpaper":{"id":"3","brandColorHsl":"y"}})", false},
        {R"({"userId":"1","name":"Bo","role":"member","homePath":"/home/bo","sambaEnabled":"true","sambaUsername":"bo",
             "wallpaper":{"id":"3","brandColorHsl":"y"}})", false},
        {R"({"userId":"1","name":"Bo","role":null,"homePath":"/home/bo","sambaEnabled":true,"sambaUsername":"bo",
             "wallpaper":{"id":"3","brandColorHsl":"y"}})", false},
        {R"({"userId":"1","name":"Bo","role":"member","homePath":"/home/bo","sambaEnabled":true,"sambaUsername":"bo"})", false},
        {R"({"userId":"1","name":"Bo","role":"member","homePath":["/home/bo"],"sambaEnabled":true,"sambaUsername":"bo",
             "wallpaper":{"id":"3","brandColorHsl":"y"}})", false},
    });
    auto user = testing::decoded<UserInfo>(R"({"userId":"1","name":"Bo","role":"member","homePath":"/home/bo",
        "sambaEnabled":false,"sambaUsername":"bo","wallpaper":{"id":"3","brandColorHsl":"y"}})");
    EXPECT_EQ(user.homePath, "/home/bo");
    // False is decoded here because a true value is already covered by the accepted row above.
    EXPECT_FALSE(user.sambaEnabled);
    EXPECT_EQ(user.sambaUsername, "bo");
    EXPECT_EQ(user.wallpaper, (Wallpaper{"3", "y"}));
}

}
}
