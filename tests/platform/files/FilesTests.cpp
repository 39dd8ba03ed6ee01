/*
 * Checks the helpers that replace, move aside and lock files and that find the application's base
 * folders. The tests work in a TemporaryHome and look at the disk afterwards, at the number of
 * entries as well as the contents, so that a forgotten temporary file shows. FileCoordination
 * locks a separate file beside the guarded one, which lets replaceAtomically swap the guarded file
 * while the lock is held.
 */
#include "platform/files/FileCoordination.h"
#include "platform/files/Files.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryHome.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovrin::platform::files {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a comparison with text also proves that
// the file is there.
std::string contentsOf(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Counts the folder's direct entries, hidden ones included; the iterator itself leaves out the dot
// and dot-dot entries.
std::size_t entriesIn(const fs::path& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FilesTest, ReplaceWritesTheNewContentsWithTheMode)
{
    testing::TemporaryHome home;
    auto path = home.path() / "config.json";
    replaceAtomically(path, "old");
    replaceAtomically(path, "new", 0600);
    EXPECT_EQ(contentsOf(path), "new");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // st_mode also carries the file type, so it is masked down to the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(entriesIn(home.path()), 1u) << "no temporary file is left behind";
}

TEST(FilesTest, FailedReplaceLeavesTheOldFileIntact)
{
    testing::TemporaryHome home;
    auto path = home.path() / "config.json";
    replaceAtomically(path, "old contents");

    {
        // 4096 bytes do not fit under a limit of 4, so the failure comes while the new contents
        // are being written, before they could take the old file's place.
        const testing::FileSizeLimit limit(4);
        EXPECT_THROW(replaceAtomically(path, std::string(4096, 'x')), fs::filesystem_error);
    }

    EXPECT_EQ(contentsOf(path), "old contents");
    EXPECT_EQ(entriesIn(home.path()), 1u);
}

TEST(FilesTest, MoveAsideNeverReplacesAnExistingFile)
{
    testing::TemporaryHome home;
    auto damaged = home.path() / "config.json";
    auto aside = home.path() / "config.corrupt-1.json";
    replaceAtomically(damaged, "damaged");
    replaceAtomically(aside, "earlier");
    try {
        // A plain rename would silently replace the target. The move has to fail instead and leave
        // both files as they were.
        moveAside(damaged, aside);
        FAIL() << "an existing file was replaced";
    } catch (const fs::filesystem_error& error) {
        // This code tells a taken name from other failures, so a caller can go on to another name,
        // as done below with corrupt-2.
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(contentsOf(aside), "earlier");
    EXPECT_EQ(contentsOf(damaged), "damaged");

    auto free = home.path() / "config.corrupt-2.json";
    moveAside(damaged, free);
    EXPECT_EQ(contentsOf(free), "damaged");
    EXPECT_FALSE(fs::exists(damaged));
}

TEST(FilesTest, ContainerIsCreatedPrivateForPlainIdentifiersOnly)
{
    testing::TemporaryHome home;
    auto container = containerDirectory("QX7T2LM9PD.com.tovrin.mac");
    ASSERT_TRUE(container);
    EXPECT_TRUE(fs::is_directory(*container));
    EXPECT_EQ(container->parent_path().parent_path(), applicationSupportDirectory() / "tovrin");
    EXPECT_EQ(fs::status(*container).permissions() & fs::perms::all, fs::perms::owner_all);
    // An empty name or dots would lead to a folder that is not the container's own, and a slash
    // would lead deeper or outside.
    for (const char* identifier : {"", "..", "../escape", "a/b"})
        EXPECT_EQ(containerDirectory(identifier), std::nullopt) << identifier;
}

TEST(FilesTest, BaseFoldersFollowTheirVariableOnlyWhenItIsAbsolute)
{
    testing::TemporaryHome home;
    EXPECT_EQ(cachesDirectory(), home.path() / ".cache");
    EXPECT_EQ(applicationSupportDirectory(), home.path() / ".local/share");
    testing::ScopedEnvironment environment;
    // A relative path and an empty value are both treated as if the variable were not set.
    environment.set("XDG_CACHE_HOME", "relative/cache");
    environment.set("XDG_DATA_HOME", "");
    EXPECT_EQ(cachesDirectory(), home.path() / ".cache");
    EXPECT_EQ(applicationSupportDirectory(), home.path() / ".local/share");
}

TEST(FilesTest, WriterExcludesOthersAndKeepsTheLockAcrossARename)
{
    testing::TemporaryHome home;
    auto path = home.path() / "snapshot.json";
    auto triesLock = [&](int operation) {
        // Each try opens the lock file anew, because flock belongs to the open and not to the
        // process. LOCK_NB answers at once where a plain flock would wait forever on the lock this
        // same thread holds, and closing gives up whatever was taken.
        int descriptor = ::open(FileCoordination::lockPath(path).c_str(), O_RDWR | O_CLOEXEC);
        bool locked = ::flock(descriptor, operation | LOCK_NB) == 0;
        ::close(descriptor);
        return locked;
    };
    {
        FileCoordination writing(path, FileCoordination::Access::writing);
        // The rename puts a different file at the path, so a lock on the guarded file itself would
        // no longer stop whoever opens the path next. The lock file stays in place, and even a
        // shared lock is still refused.
        replaceAtomically(path, "renamed over");
        EXPECT_FALSE(triesLock(LOCK_SH));
    }
    {
        FileCoordination reading(path, FileCoordination::Access::reading);
        EXPECT_TRUE(triesLock(LOCK_SH));
        EXPECT_FALSE(triesLock(LOCK_EX));
    }
    EXPECT_TRUE(triesLock(LOCK_EX));
}

}
}
