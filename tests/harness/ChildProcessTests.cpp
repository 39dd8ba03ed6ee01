#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tovrin::testing {
namespace {

// Waits for the end of `pid`, which need not be this process's child; whether it ended within
// the hang guard. A process that is gone already has ended.
bool ends(pid_t pid)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return true;
    pollfd ended{pidfd, POLLIN, 0};
    const bool done = ::poll(&ended, 1, int(std::chrono::milliseconds(hangGuard).count())) == 1;
    ::close(pidfd);
    return done;
}

// What a program starts ends with it, though it ignores SIGTERM, and though the program has
// ended by itself before: a test that fails leaves nothing of its own running.
TEST(ChildProcessTest, WhatTheProgramStartedEndsWithIt)
{
    const struct {
        const char* name;
        const char* script;  // prints the pid of what it leaves running
        bool programEnds;
    } cases[] = {
        {"a child deaf to SIGTERM, the program still running", "(trap '' TERM; exec sleep 1000) & echo $!; wait", false},
        {"a child left behind by a program that has ended", "sleep 1000 & echo $!", true},
    };
    const auto folder = std::filesystem::temp_directory_path() / ("tovrin-child-process-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = folder / "log";
        std::filesystem::remove(log);
        pid_t left = 0;
        {
            auto program = ChildProcess::start({"sh", "-c", c.script}, log);
            ASSERT_TRUE(program);
            ASSERT_TRUE(waitForService([&] { return fileContents(log).ends_with('\n'); })) << logTail(log);
            left = std::stoi(fileContents(log));
            if (c.programEnds)
                ASSERT_EQ(program->wait(hangGuard), 0);
            EXPECT_EQ(::kill(left, 0), 0) << "it runs until its program is stopped";
        }
        EXPECT_TRUE(ends(left)) << "pid " << left << " outlived its program";
    }
    std::filesystem::remove_all(folder);
}

}
}
