#include "platform/security/CoreDumps.h"
#include "platform/updates/QuitInstall.h"

#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;

class QuitInstallTest : public ::testing::Test {
protected:
    // A helper that notes each start, with the core limit it got, and ends. Written once: a
    // helper started already may still be reading it.
    QuitInstallTest()
    {
        std::ofstream(helper) << "#!/bin/sh\ngrep 'Max core file size' /proc/self/limits >> '" << started.string()
                              << "'\n";
        fs::permissions(helper, fs::perms::owner_all);
    }

    InstallRequest request() const
    {
        return {.helper = helper, .root = {.root = home.path() / "app"}, .staging = home.path() / "staging",
                .build = "119", .application = 1, .relaunch = std::nullopt};
    }

    std::size_t starts() const
    {
        const std::string noted = tovrin::testing::fileContents(started);
        return std::size_t(std::count(noted.begin(), noted.end(), '\n'));
    }

    tovrin::testing::TemporaryHome home;
    fs::path started = home.path() / "started";
    fs::path helper = home.path() / "helper";
};

TEST_F(QuitInstallTest, TheEndHandsTheOfferedInstallOverOnceWhicheverWayAndThreadItEnds)
{
    QuitInstall install;
    install.offer(request());
    install.offer(std::nullopt);
    QuitInstall withdrawn;
    withdrawn.offer(request());
    withdrawn.offer(std::nullopt);
    withdrawn.handOver();

    install.offer(request());
    // The quit path and the display's loss, at once.
    std::thread lostDisplay([&] { install.handOver(); });
    install.handOver();
    lostDisplay.join();
    install.offer(request());
    install.handOver();
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return starts() == 1; }));
    EXPECT_EQ(starts(), 1u) << tovrin::testing::fileContents(started);
}

TEST_F(QuitInstallTest, TheHelperGetsTheCoreLimitTheUserHad)
{
    const auto offered = request();
    rlimit user{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &user), 0);
    user.rlim_cur = std::min<rlim_t>(user.rlim_max, 4 << 20);
    // In a process of its own, whose limit the guard may lower: the test's stays as it is.
    const pid_t application = ::fork();
    if (application == 0) {
        // Cores as far as the inherited hard limit allows: sudo's is 0, which root may not raise
        // without CAP_SYS_RESOURCE.
        if (::setrlimit(RLIMIT_CORE, &user) != 0)
            ::_exit(2);
        security::preventCoreDumps();
        QuitInstall install;
        install.offer(offered);
        install.handOver();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(application, &status, 0), application);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return starts() == 1; }));
    EXPECT_NE(tovrin::testing::fileContents(started).find(std::to_string(user.rlim_cur)), std::string::npos)
        << tovrin::testing::fileContents(started);
}

}
}
