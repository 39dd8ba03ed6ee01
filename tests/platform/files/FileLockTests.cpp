#include "platform/files/FileLock.h"

#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace tovrin::platform::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = FileLock::Mode;
using Holder = FileLock::Holder;

// Each lock below is taken through an open of its own, as another process takes it: flock(2)
// locks of two opens exclude each other within one process too.
TEST(FileLockTest, AWriterHasTheFileAloneAndReadersShareIt)
{
    testing::TemporaryHome home;
    const fs::path file = home.path() / "state.lock";
    const struct {
        Mode held;
        Mode asked;
        bool had;
    } cases[] = {
        {Mode::shared, Mode::shared, true},
        {Mode::shared, Mode::exclusive, false},
        {Mode::exclusive, Mode::shared, false},
        {Mode::exclusive, Mode::exclusive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.held)) + " then " + std::to_string(int(c.asked)));
        const FileLock held = FileLock::wait(file, c.held);
        EXPECT_EQ(FileLock::waitFor(file, c.asked, 0ms).has_value(), c.had);
        // Given up on after the limit, however long it is.
        EXPECT_EQ(FileLock::waitFor(file, c.asked, 60ms).has_value(), c.had);
    }
    EXPECT_TRUE(FileLock::waitFor(file, Mode::exclusive, 0ms)) << "every lock was let go of with its object";
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FileLockTest, ALinkInTheLockFilesPlaceIsNotFollowed)
{
    testing::TemporaryHome home;
    fs::create_symlink(home.path() / "elsewhere", home.path() / "state.lock");
    EXPECT_THROW(FileLock::wait(home.path() / "state.lock", Mode::exclusive), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(home.path() / "elsewhere"));
}

TEST(FileLockTest, AHolderIsNamedOnlyWhereTheQuestionCanBeAsked)
{
    testing::TemporaryHome home;
    const fs::path file = home.path() / "running.lock";
    std::ofstream(file) << "";
    EXPECT_EQ(FileLock::holder(file), Holder::nobody);
    EXPECT_EQ(FileLock::holder(home.path() / "missing"), Holder::nobody);
    EXPECT_FALSE(fs::exists(home.path() / "missing")) << "asking makes no file";
    {
        const FileLock reading = FileLock::wait(file, Mode::shared);
        EXPECT_EQ(FileLock::holder(file), Holder::someone);
        // Where flock is a record lock, only this answer says whether a read-only open is held.
        EXPECT_EQ(FileLock::holder(FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC))), Holder::someone);
    }
    EXPECT_EQ(FileLock::holder(FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC))), Holder::nobody);
    EXPECT_EQ(FileLock::holder(file), Holder::nobody) << "asking let go of the lock it took";
    // What cannot be opened for writing cannot be asked: never taken for free.
    fs::create_directory(home.path() / "folder");
    EXPECT_EQ(FileLock::holder(home.path() / "folder"), Holder::unknown);
    EXPECT_EQ(FileLock::holder(FileDescriptor(-1)), Holder::unknown);
}

TEST(FileLockTest, AReadOnlyOpenSharesTheLockOfItsFile)
{
    testing::TemporaryHome home;
    const fs::path file = home.path() / "tovrin";
    std::ofstream(file) << "";
    const auto shared = FileLock::share(FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC)), 0ms);
    ASSERT_TRUE(shared);
    EXPECT_EQ(FileLock::holder(file), Holder::someone);
    EXPECT_FALSE(FileLock::share(FileDescriptor(-1), 0ms));
    const FileLock reader = FileLock::wait(file, Mode::shared);
    EXPECT_FALSE(FileLock::waitFor(file, Mode::exclusive, 0ms));
}

}
}
