#include "platform/security/CoreDumps.h"
#include "platform/security/UserProgram.h"
#include "tests/support/FileText.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace tovrin::platform::security {
namespace {

// The soft limit of the core size that the program noting /proc/self/limits had.
std::string notedCoreLimit(const std::string& limits)
{
    const auto line = limits.find("Max core file size");
    if (line == std::string::npos)
        return "";
    const auto value = limits.find_first_not_of(' ', line + 18);
    return limits.substr(value, limits.find(' ', value) - value);
}

// What a program started from the application gets: the user's core limit, which the application
// lowers for itself, and a session apart from it. Run in a child, which the core guard changes.
TEST(UserProgramTest, AProgramStartsApartWithTheUsersCoreLimit)
{
    tovrin::testing::TemporaryHome home;
    const auto noted = home.path() / "noted";
    // Cores as far as the inherited hard limit allows; sanitized builds lower the soft one.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
    const std::string userLimit = std::to_string(limit.rlim_cur);
    const pid_t application = ::fork();
    if (application == 0) {
        ::setrlimit(RLIMIT_CORE, &limit);
        preventCoreDumps();
        const bool started = startUserProgram(
            {"sh", "-c", "cut -d' ' -f6 /proc/$$/stat > \"$1.session\"; cat /proc/self/limits > \"$1.part\"; mv \"$1.part\" \"$1\"",
             "sh", noted.string()});
        ::_exit(started ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(application, &status, 0), application);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return std::filesystem::exists(noted); }));
    EXPECT_EQ(notedCoreLimit(tovrin::testing::readText(noted)), userLimit);
    EXPECT_NE(std::stol(tovrin::testing::readText(noted.string() + ".session")), long(::getsid(0)));
}

TEST(UserProgramTest, AProgramThatCannotStartIsToldApart)
{
    EXPECT_FALSE(startUserProgram({"tovrin-no-such-program"}));
    EXPECT_FALSE(startUserProgram({"/nonexistent/program"}));
    EXPECT_FALSE(startUserProgram({}));
    EXPECT_TRUE(startUserProgram({"true"}));
}

}
}
