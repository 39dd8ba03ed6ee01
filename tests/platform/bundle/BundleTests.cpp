/*
 * Checks the values built into the application's bundle and the replacing of the main bundle that
 * the rest of the process sees.
 */
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

namespace tovrin::platform::bundle {
namespace {

TEST(BundleTest, BuiltBundleDescribesTheApplication)
{
    const Bundle built = Bundle::built();
    EXPECT_EQ(built.identifier, "com.tovrin.mac");
    EXPECT_EQ(built.info("CFBundleShortVersionString"), built.shortVersion);
    EXPECT_FALSE(built.shortVersion.empty());
    EXPECT_EQ(built.info("CFBundleVersion"), built.version);
    // A key left unconfigured answers nullopt, just like an unknown key, and not an empty string.
    EXPECT_EQ(built.info("TovrinPhotoBackupKeychainAccessGroup"), std::nullopt) << "no access group is configured";
    EXPECT_EQ(built.info("TovrinUpdateFeedURL"), std::nullopt) << "no update feed is configured";
    EXPECT_EQ(built.info("TovrinUpdatePublicEDKey"), std::nullopt);
    EXPECT_EQ(built.info("NoSuchKey"), std::nullopt);
    EXPECT_EQ(built.applicationGroups,
              (std::vector<std::string>{"QX7T2LM9PD.com.tovrin.mac", "group.com.tovrin.app.photos"}));
}

TEST(BundleTest, TestsCanRunUnderAnotherIdentifier)
{
    Bundle other = Bundle::built();
    other.identifier = "com.example.tests";
    Bundle::replaceMain(other);
    EXPECT_EQ(Bundle::main().identifier, "com.example.tests");
    // The replacement would outlive this test and later ones in the process would see
    // com.example.tests, so it is undone here: nullopt brings the built identifier back.
    Bundle::replaceMain(std::nullopt);
    EXPECT_EQ(Bundle::main().identifier, "com.tovrin.mac");
}

}
}
