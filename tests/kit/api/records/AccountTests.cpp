/*
 * Checks how account lists from the device are decoded, compared and turned into wallpaper image
 * paths. Decoding tolerates unknown keys and a missing or null avatar, but a missing required
 * field or a wrong type fails the record and any list holding it. Path building is plain text
 * insertion, separate from decoding.
 */
#include "kit/api/records/Account.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

// Each row pairs JSON text with whether it must decode. Types are not converted: a numeric userId
// or wallpaper id fails even though its digits would make a valid string.
TEST(AccountTest, DecodesStrictly)
{
    testing::expectDecoding<Account>({
        {R"({"userId":"0","name":"Ada","wallpaper":{"id":"12","brandColorHsl":"210 40% 50%"},"avatarUrl":"/a.webp"})", true},
        {R"({"userId":"0","name":"Ada","wallpaper":{"id":"12","brandColorHsl":"x","more":1},"role":"owner"})", true},
        {R"({"userId":"0","name":"Ada","wallpaper":{"id":"12","brandColorHsl":"x"},"avatarUrl":null})", true},
        {R"({"userId":"0","name":"Ada"})", false},
        {R"({"userId":"0","name":"Ada","wallpaper":null})", false},
        {R"({"userId":"0","name":"Ada","wallpaper":"12"})", false},
        {R"({"userId":"0","name":"Ada","wallpaper":{"id":"12"}})", false},
        {R"({"userId":"0","name":"Ada","wallpaper":{"id":12,"brandColorHsl":"x"}})", false},
        {R"({"userId":0,"name":"Ada","wallpaper":{"id":"12","brandColorHsl":"x"}})", false},
        {R"({"userId":"0","wallpaper":{"id":"12","brandColorHsl":"x"}})", false},
        {R"({"userId":"0","name":"Ada","wallpaper":{"id":"12","brandColorHsl":"x"},"avatarUrl":7})", false},
    });
}

TEST(AccountTest, AvatarPathIsOptionalAndOneBadAccountFailsTheList)
{
    auto accounts = testing::decoded<std::vector<Account>>(
        R"([{"userId":"0","name":"Ada","wallpaper":{"id":"12","brandColorHsl":"x"},"avatarUrl":"/avatars/0.webp"},
            {"userId":"1","name":"Bo","wallpaper":{"id":"3","brandColorHsl":"y"},"avatarUrl":null}])");
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].id(), "0");
    EXPECT_EQ(accounts[0].avatarUrl, "/avatars/0.webp");
    EXPECT_EQ(accounts[0].wallpaper, (Wallpaper{"12", "x"}));
    EXPECT_EQ(accounts[1].avatarUrl, std::nullopt);
    // The second account has no wallpaper, so the whole vector fails and the valid first account
    // is not returned alone.
    EXPECT_FALSE(testing::decodes<std::vector<Account>>(
        R"([{"userId":"0","name":"Ada","wallpaper":{"id":"12","brandColorHsl":"x"}},{"userId":"1","name":"Bo"}])"));
}

TEST(AccountTest, EqualityComparesEveryFieldAndAnAbsentAvatarDiffersFromAPresentOne)
{
    Account account{"0", "Ada", {"12", "x"}, std::nullopt};
    EXPECT_EQ(account, (Account{"0", "Ada", {"12", "x"}, std::nullopt}));
    // An empty avatar string is a present value and must not compare equal to std::nullopt.
    EXPECT_NE(account, (Account{"0", "Ada", {"12", "x"}, ""}));
    EXPECT_NE(account, (Account{"0", "Ada", {"12", "y"}, std::nullopt}));
    EXPECT_NE(account, (Account{"0", "Ada ", {"12", "x"}, std::nullopt}));
}

// The id is neither escaped nor checked, so "a b/c" keeps its space and slash. The JPEG fallback
// has no size directory, while the AVIF forms name theirs.
TEST(WallpaperTest, ImagePathsInsertTheIdUnchanged)
{
    struct Case {
        const char* id;
        WallpaperImageRendition rendition;
        const char* path;
    };
    const Case cases[] = {
        {"12", WallpaperImageRendition::large, "/assets/wallpapers/generated-avif/large/12.avif"},
        {"12", WallpaperImageRendition::medium, "/assets/wallpapers/generated-avif/medium/12.avif"},
        {"12", WallpaperImageRendition::jpegFallback, "/assets/wallpapers/12.jpg"},
        {"a b/c", WallpaperImageRendition::jpegFallback, "/assets/wallpapers/a b/c.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wallpaperImagePath(c.id, c.rendition), c.path) << c.id;
}

}
}
