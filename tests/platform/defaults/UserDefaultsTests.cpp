/*
 * Exercises a typed key-value store whose standard suite lives in .config/tovrin/standard.json
 * under the home folder. Each test sets up a TemporaryHome before it opens a store, so the user's
 * own file stays out of play. Changes are checked through a second opening, and the later tests
 * put something by hand in the file's place to see how the store treats damaged, unreadable and
 * out-of-range data.
 */
#include "platform/defaults/UserDefaults.h"

#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tovrin::platform::defaults {
namespace {

TEST(UserDefaultsTest, ValuesSurviveReopening)
{
    testing::TemporaryHome home;
    {
        // The block ends the first store's life before the second is opened, so the values must
        // come back from disk and not from an object still in use.
        auto defaults = UserDefaults::standard();
        defaults.setBoolean("launchAtLoginDefaultApplied", true);
        defaults.setString("availableUpdateVersion", "2.1");
        // The magnitude is 2^53 + 1, which a double cannot hold: an integer that passed through
        // one would come back as -9007199254740992.
        defaults.setInteger("count", -9007199254740993);
        defaults.setData("blob", {0, 1, 255});
    }
    auto reopened = UserDefaults::standard();
    EXPECT_EQ(reopened.boolean("launchAtLoginDefaultApplied"), true);
    EXPECT_EQ(reopened.string("availableUpdateVersion"), "2.1");
    EXPECT_EQ(reopened.integer("count"), -9007199254740993);
    EXPECT_EQ(reopened.data("blob"), (std::vector<std::uint8_t>{0, 1, 255}));
}

TEST(UserDefaultsTest, GettersAnswerNothingForAbsentKeysAndOtherTypes)
{
    testing::TemporaryHome home;
    auto defaults = UserDefaults::standard();
    // The text looks like a number and a truth value on purpose: getters do not convert, so only
    // string would find it.
    defaults.setString("text", "1");
    EXPECT_EQ(defaults.integer("text"), std::nullopt);
    EXPECT_EQ(defaults.boolean("text"), std::nullopt);
    EXPECT_EQ(defaults.data("text"), std::nullopt);
    EXPECT_EQ(defaults.string("absent"), std::nullopt);
    defaults.remove("text");
    EXPECT_EQ(UserDefaults::standard().string("text"), std::nullopt);
}

TEST(UserDefaultsTest, SuitesAreSeparateStores)
{
    testing::TemporaryHome home;
    UserDefaults suite("com.tovrin.app.photos-test");
    suite.setString("photoBackupPreferences.v1", "{}");
    EXPECT_EQ(UserDefaults::standard().string("photoBackupPreferences.v1"), std::nullopt);
    EXPECT_EQ(UserDefaults("com.tovrin.app.photos-test").string("photoBackupPreferences.v1"), "{}");
    // A suite name has to be a plain name of its own: empty, dotted and slashed names are refused,
    // and so is the one the standard store uses.
    for (const char* name : {"", ".", "..", "a/b", "standard"})
        EXPECT_THROW(UserDefaults{name}, std::invalid_argument) << name;
}

TEST(UserDefaultsTest, ADamagedFileIsMovedAsideBeforeAFreshOneIsWritten)
{
    // The first text is not JSON; the other two are valid JSON but hold an array and a string
    // where the store needs an object.
    for (const char* damaged : {"{not json", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(damaged);
        testing::TemporaryHome home;
        auto folder = home.path() / ".config/tovrin";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "standard.json") << damaged;
        auto defaults = UserDefaults::standard();
        EXPECT_EQ(defaults.string("a"), std::nullopt);
        defaults.setString("a", "b");
        EXPECT_EQ(UserDefaults::standard().string("a"), "b");

        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("standard.corrupt-"))
                aside.push_back(entry.path());
        // Exactly one copy: neither the write nor the reopening after it may move the fresh, sound
        // file aside as well.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].extension(), ".json");
        std::stringstream kept;
        kept << std::ifstream(aside[0]).rdbuf();
        EXPECT_EQ(kept.str(), damaged);
    }
}

// A folder in the file's place cannot be read even by root, who reads past any permission.
TEST(UserDefaultsTest, AFileThatCannotBeReadIsNeverReplaced)
{
    testing::TemporaryHome home;
    auto unreadable = home.path() / ".config/tovrin/standard.json";
    std::filesystem::create_directories(unreadable);
    std::ofstream(unreadable / "kept") << "kept";

    {
        auto defaults = UserDefaults::standard();
        EXPECT_EQ(defaults.string("a"), std::nullopt);
        defaults.setString("a", "b");
        defaults.remove("c");
        // This cannot have been read from standard.json, which is still a folder, so stores open
        // at the same time share what was set.
        EXPECT_EQ(UserDefaults::standard().string("a"), "b");
    }

    ASSERT_TRUE(std::filesystem::is_directory(unreadable));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(unreadable.parent_path()))
        names.push_back(entry.path().filename().string());
    // The folder is the only entry, so the store left neither a copy moved aside nor a temporary
    // file next to it.
    EXPECT_EQ(names, std::vector<std::string>{"standard.json"});
    std::stringstream kept;
    kept << std::ifstream(unreadable / "kept").rdbuf();
    EXPECT_EQ(kept.str(), "kept");
}

TEST(UserDefaultsTest, DataAnswersNothingForANumberBeyondAByte)
{
    testing::TemporaryHome home;
    auto folder = home.path() / ".config/tovrin";
    std::filesystem::create_directories(folder);
    // Cut to 32 bits, 4294967296 becomes 0, and cut to 8 bits so does 256, so the range has to be
    // checked before narrowing. 255 is the largest value that still fits.
    std::ofstream(folder / "standard.json")
        << R"({"wide": {"data": [4294967296]}, "large": {"data": [256]}, "byte": {"data": [255]}})";
    auto defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.data("wide"), std::nullopt);
    EXPECT_EQ(defaults.data("large"), std::nullopt);
    EXPECT_EQ(defaults.data("byte"), (std::vector<std::uint8_t>{255}));
}

}
}
