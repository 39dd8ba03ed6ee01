/*
 * Checks that contentsIfPresent keeps three outcomes apart: the whole contents, nullopt where
 * nothing exists, and an exception where something exists but cannot be read as a file.
 */
#include "platform/files/FileSystem.h"
#include "platform/files/Files.h"

#include "tests/support/TemporaryHome.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tovrin::platform::files {
namespace {

namespace fs = std::filesystem;

TEST(FileSystemTest, ContentsIfPresentReadsAWholeFileAndIsEmptyOnlyWhenNothingIsThere)
{
    testing::TemporaryHome home;
    auto file = home.path() / "config.json";
    std::string large(200000, 'x');
    replaceAtomically(file, large);
    EXPECT_EQ(FileSystem::real()->contentsIfPresent(file), large);
    EXPECT_EQ(FileSystem::real()->contentsIfPresent(home.path() / "absent.json"), std::nullopt);
    // A missing parent folder counts as nothing there too.
    EXPECT_EQ(FileSystem::real()->contentsIfPresent(home.path() / "absent" / "config.json"), std::nullopt);
}

TEST(FileSystemTest, ContentsIfPresentThrowsForWhatCannotBeReadAsAFile)
{
    testing::TemporaryHome home;
    auto regular = home.path() / "regular";
    replaceAtomically(regular, "text");
    fs::create_directory(home.path() / "folder");
    // A plain open of a FIFO for reading blocks until a writer comes, and none does here, so the
    // test would hang.
    ASSERT_EQ(::mkfifo((home.path() / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* what;
        fs::path path;
    };
    // The last path differs from the missing folder above: one of its parents exists but is a
    // regular file, so it is an error and not an absence.
    for (const auto& [what, path] : {Case{"a folder", home.path() / "folder"},
                                     Case{"a FIFO, without waiting for a writer", home.path() / "fifo"},
                                     Case{"a path through a regular file", regular / "config.json"}}) {
        EXPECT_THROW(FileSystem::real()->contentsIfPresent(path), fs::filesystem_error) << what;
    }
}

}
}
