/*
 * Checks when a version counts as running, by holding or freeing its lock file and its executable
 * and then asking executableIsHeld. Each case builds its state in a fresh version folder.
 */
#include "platform/updates/RunningExecutable.h"

#include "platform/files/FileLock.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <optional>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;
using files::FileLock;
using namespace std::chrono_literals;

TEST(RunningExecutableTest, AVersionRunsWhileItsLockFileOrItsExecutableIsHeldOrWhenThatCannotBeAsked)
{
    tovrin::testing::TemporaryHome home;
    const fs::path version = home.path() / "119";
    const fs::path executable = version / "tovrin";
    const fs::path lockFile = version / runningLockName;
    // Kept outside the cases, so that a lock taken by make() is still held when the question is
    // asked.
    std::optional<FileLock> held;
    // Where the lock file cannot be opened, a folder stands at its path: that stops even root,
    // whom file permissions would not.
    const struct {
        const char* name;
        std::function<void()> make;
        bool runs;
    } cases[] = {
        {"nothing held", [] {}, false},
        {"its lock file free", [&] { std::ofstream(lockFile) << ""; }, false},
        {"its lock file held", [&] { held = FileLock::wait(lockFile, FileLock::Mode::shared); }, true},
        // As versions that take no lock file run.
        {"its executable held",
         [&] { held = FileLock::share(files::FileDescriptor(::open(executable.c_str(), O_RDONLY | O_CLOEXEC)), 0ms); },
         true},
        {"a lock file that cannot be opened for writing", [&] { fs::create_directory(lockFile); }, true},
        {"no executable", [&] { fs::remove(executable); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets go of the previous case's lock, so that a case which takes none starts with nothing
        // held.
        held.reset();
        fs::remove_all(version);
        fs::create_directory(version);
        std::ofstream(executable) << "";
        c.make();
        EXPECT_EQ(executableIsHeld(executable), c.runs);
    }
}

}
}
