#include "tests/support/LeftoverProcesses.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovrin::testing {

namespace {

struct Child {
    pid_t pid = 0;
    std::string name;
    bool ended = false;  // only waits to be reaped
};

// This process's children, as /proc has them: a stat line is "pid (name) state ppid …", and the
// name may hold spaces and parentheses.
std::vector<Child> children()
{
    std::vector<Child> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat))
            continue;
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        pid_t parent = 0;
        const char* first = stat.data() + close + 4;
        if (std::from_chars(first, stat.data() + stat.size(), parent).ec != std::errc() || parent != ::getpid())
            continue;
        found.push_back({std::stoi(stat.substr(0, open)), stat.substr(open + 1, close - open - 1), stat[close + 2] == 'Z'});
    }
    return found;
}

// Kills every child no ChildProcess owns, with its group, until none is left: the children of a
// killed one come back to this process in their turn.
void endLeftovers(const char* leftBy)
{
    for (bool ended = true; ended;) {
        ended = false;
        for (const auto& child : children()) {
            if (ChildProcess::owns(child.pid))
                continue;
            // A child that is not its group's leader names no group; an ended one's group may
            // still hold what it started.
            ::kill(-child.pid, SIGKILL);
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
            if (!child.ended)
                std::fprintf(stderr, "[ LEFTOVER ] %s (pid %d), left running by %s, is ended\n", child.name.c_str(),
                             int(child.pid), leftBy);
            ended = true;
        }
    }
}

class LeftoverProcessesEnd : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        endLeftovers((std::string(test.test_suite_name()) + "." + test.name()).c_str());
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override { endLeftovers(suite.name()); }
};

}

void endProcessesLeftByTests()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverProcessesEnd);
}


bool processEnded(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0;
}

}
