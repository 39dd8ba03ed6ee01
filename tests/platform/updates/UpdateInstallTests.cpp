#include "platform/updates/BuildManifest.h"
#include "platform/updates/InstallHelper.h"
#include "platform/updates/InstallMarker.h"
#include "platform/updates/LaunchCheck.h"
#include "platform/updates/VersionSwap.h"
#include "tests/platform/updates/NotingApplication.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;

class UpdateInstallTest : public ::testing::Test {
protected:
    UpdateInstallTest()
    {
        makeVersion(root.versions() / "118", "118");
        fs::create_directory_symlink("versions/118", root.current());
    }

    static void makeVersion(const fs::path& folder, const std::string& build)
    {
        fs::create_directories(folder);
        std::ofstream(folder / executableName) << build;
        fs::permissions(folder / executableName, fs::perms::owner_all);
        std::ofstream(folder / buildManifestName) << build << "\n";
    }

    // The build that `current` leads to, read through it as a launch would.
    std::string currentBuild() const
    {
        std::ifstream file(root.current() / executableName);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    // Makes the running version's application note the result it finds as it starts; answers
    // where it notes it.
    fs::path runningVersionNotesTheResult()
    {
        const fs::path started = home.path() / "started";
        std::ofstream(root.versions() / "118" / executableName, std::ios::trunc)
            << "#!/bin/sh\ncat '" << (root.root / "update-result.json").string() << "' > '" << started.string() << "'\n";
        return started;
    }

    // Makes the staged version's application answer the install helper's check and otherwise only
    // note that it was started; answers where it notes it.
    fs::path stagedVersionAnswersTheCheck()
    {
        const fs::path relaunched = home.path() / "relaunched";
        std::ofstream(staging / executableName, std::ios::trunc) << notingApplication(relaunched);
        return relaunched;
    }

    // Runs the helper for build 119 once the application has ended, relaunching when asked to.
    std::optional<int> runHelper(bool relaunch)
    {
        auto ended = tovrin::testing::ChildProcess::start({"true"}, log);
        if (!ended)
            return std::nullopt;
        const pid_t pid = ended->pid();
        ended->wait(tovrin::testing::hangGuard);
        std::vector<std::string> arguments{TOVRIN_UPDATE_INSTALL, root.root.string(), staging.string(), "119", std::to_string(pid)};
        if (relaunch)
            arguments.push_back(std::string(executableName));
        return tovrin::testing::ChildProcess::run(arguments, log);
    }

    tovrin::testing::TemporaryHome home;
    InstallRoot root{.root = home.path() / "app"};
    fs::path staging = root.versions() / ".staging";
    fs::path log = home.path() / "helper.log";
};

struct Interrupted {};

TEST_F(UpdateInstallTest, AnInterruptedSwapLeavesCurrentOnACompleteVersion)
{
    for (const SwapStep interruptAt : {SwapStep::versionMoved, SwapStep::linkMade}) {
        makeVersion(staging, "119");
        EXPECT_THROW(swapInVersion(root, staging, "119",
                                   [&](SwapStep step) {
                                       EXPECT_EQ(currentBuild(), "118");
                                       if (step == interruptAt)
                                           throw Interrupted{};
                                   }),
                     Interrupted);
        EXPECT_EQ(currentBuild(), "118");
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");
    }
    // The next attempt, from a fresh staging folder, completes over what the others left.
    makeVersion(staging, "119");
    std::vector<SwapStep> steps;
    swapInVersion(root, staging, "119", [&](SwapStep step) { steps.push_back(step); });
    EXPECT_EQ(steps, (std::vector{SwapStep::versionMoved, SwapStep::linkMade}));
    EXPECT_EQ(currentBuild(), "119");
    EXPECT_TRUE(fs::is_symlink(root.current()));
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/119");
    EXPECT_TRUE(fs::exists(root.versions() / "118" / executableName)) << "the previous version stays";
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.root / ".current-119")));

    makeVersion(staging, "119");
    EXPECT_THROW(swapInVersion(root, staging, "119"), fs::filesystem_error) << "the running version is never replaced";
    EXPECT_EQ(currentBuild(), "119");
}

TEST_F(UpdateInstallTest, OnlyTheNewVersionAndTheOneBeforeItStay)
{
    makeVersion(root.versions() / "116", "116");
    makeVersion(root.versions() / "117", "117");
    makeVersion(root.versions() / ".staging-119-left", "119");
    const auto versions = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root.versions()))
            names.insert(entry.path().filename());
        return names;
    };
    makeVersion(staging, "119");
    swapInVersion(root, staging, "119");
    EXPECT_EQ(versions(), (std::set<std::string>{"118", "119"}));
    makeVersion(staging, "120");
    swapInVersion(root, staging, "120");
    EXPECT_EQ(versions(), (std::set<std::string>{"119", "120"}));
    EXPECT_EQ(currentBuild(), "120");
}

TEST_F(UpdateInstallTest, TheMarkerIsReadOnce)
{
    EXPECT_EQ(InstallMarker::take(root), std::nullopt);
    InstallMarker{.build = "119", .relaunched = true, .failure = ""}.write(root);
    InstallMarker{.build = "120", .relaunched = false, .failure = "The disk is full."}.write(root);
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->build, "120");
    EXPECT_FALSE(marker->relaunched);
    EXPECT_EQ(marker->failure, "The disk is full.");
    EXPECT_EQ(InstallMarker::take(root), std::nullopt);

    for (const std::string text : {"garbage", R"({"build":119,"relaunched":true,"failure":""})"}) {
        std::ofstream(root.root / "update-result.json") << text;
        EXPECT_EQ(InstallMarker::take(root), std::nullopt) << text;
        EXPECT_FALSE(fs::exists(root.root / "update-result.json")) << text;
    }
}

TEST_F(UpdateInstallTest, TheHelperWaitsForTheApplicationThenInstallsAndRelaunches)
{
    makeVersion(staging, "119");
    const fs::path relaunched = stagedVersionAnswersTheCheck();
    auto application = tovrin::testing::ChildProcess::start({"sleep", "30"}, log);
    ASSERT_TRUE(application);
    auto helper = tovrin::testing::ChildProcess::start(
        {TOVRIN_UPDATE_INSTALL, root.root.string(), staging.string(), "119", std::to_string(application->pid()), "tovrin"}, log);
    ASSERT_TRUE(helper);
    // Nothing can be installed before the application has ended.
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");

    application->stop();
    EXPECT_EQ(helper->wait(tovrin::testing::hangGuard), 0);
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/119");
    std::ifstream started(relaunched);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(started), {}), "started\n");
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->build, "119");
    EXPECT_TRUE(marker->relaunched);
    EXPECT_EQ(marker->failure, "");
}

TEST_F(UpdateInstallTest, AnInstallOnQuitKeepsAVersionThatStartsAndStartsNothing)
{
    makeVersion(staging, "119");
    const fs::path relaunched = stagedVersionAnswersTheCheck();
    EXPECT_EQ(runHelper(false), 0);
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/119");
    EXPECT_FALSE(fs::exists(relaunched)) << "the application was quit, and stays so";
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_FALSE(marker->relaunched);
    EXPECT_EQ(marker->failure, "");
}

TEST_F(UpdateInstallTest, AFailedInstallationIsMarkedAndStartsTheOldVersionAgainWhenAskedTo)
{
    const fs::path started = runningVersionNotesTheResult();
    for (const bool relaunch : {true, false}) {
        fs::remove(started);
        // No staging folder: nothing to install.
        const auto status = runHelper(relaunch);
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << relaunch;
        EXPECT_EQ(fs::exists(started), relaunch) << "the old version is started when asked for";
        if (relaunch) {
            std::ifstream found(started);
            EXPECT_NE(std::string(std::istreambuf_iterator<char>(found), {}).find("The update could not be installed."),
                      std::string::npos)
                << "the launch finds the failure";
        } else {
            EXPECT_EQ(status, 1);
        }
        const auto marker = InstallMarker::take(root);
        ASSERT_TRUE(marker) << relaunch;
        EXPECT_EQ(marker->build, "119");
        EXPECT_FALSE(marker->relaunched) << "nothing was relaunched into the update";
        EXPECT_EQ(marker->failure, "The update could not be installed.");
    }
}

// How a staged folder of build 119 can be unfit to become the current version.
struct UnfitFolder {
    std::string name;
    std::optional<std::string> manifest = "119\n";
    std::optional<fs::perms> executable = fs::perms::owner_all;
};

const UnfitFolder withoutRunnableExecutable[] = {
    {.name = "no executable", .executable = std::nullopt},
    {.name = "an executable without its run bit", .executable = fs::perms(0644)},
};

void makeUnfit(const fs::path& staging, const UnfitFolder& unfit)
{
    fs::remove(staging / buildManifestName);
    if (unfit.manifest)
        std::ofstream(staging / buildManifestName) << *unfit.manifest;
    if (unfit.executable)
        fs::permissions(staging / executableName, *unfit.executable);
    else
        fs::remove(staging / executableName);
}

TEST_F(UpdateInstallTest, TheHelperMovesInOnlyARunnableFolderThatSaysItIsTheBuild)
{
    std::vector<UnfitFolder> cases{
        {.name = "no manifest", .manifest = std::nullopt},
        {.name = "another build's manifest", .manifest = "120\n"},
        {.name = "a manifest that is no build number", .manifest = "119 \n"},
    };
    cases.insert(cases.end(), std::begin(withoutRunnableExecutable), std::end(withoutRunnableExecutable));
    for (const auto& c : cases) {
        makeVersion(staging, "119");
        makeUnfit(staging, c);
        EXPECT_EQ(installStagedVersion(root, staging, "119", 4242, true, [](pid_t, std::chrono::milliseconds) { return true; }),
                  1)
            << c.name;
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << c.name;
        EXPECT_FALSE(fs::exists(root.versions() / "119")) << c.name;
        EXPECT_FALSE(fs::exists(staging)) << c.name << ": a refused folder is removed at once";
        const auto marker = InstallMarker::take(root);
        ASSERT_TRUE(marker) << c.name;
        EXPECT_FALSE(marker->relaunched) << c.name;
        EXPECT_EQ(marker->failure, "The update could not be installed.") << c.name;
    }
}

TEST_F(UpdateInstallTest, AFolderWithoutARunnableExecutableIsRefusedAndTheOldVersionStarts)
{
    const fs::path started = runningVersionNotesTheResult();
    for (const auto& c : withoutRunnableExecutable) {
        fs::remove(started);
        makeVersion(staging, "119");
        makeUnfit(staging, c);
        ASSERT_TRUE(runHelper(true)) << c.name;
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << c.name;
        EXPECT_NE(tovrin::testing::fileContents(started).find("The update could not be installed."), std::string::npos)
            << c.name << ": the old version starts and finds the failure";
        ASSERT_TRUE(InstallMarker::take(root)) << c.name;
    }
}

// What a new version that does not start leaves: the version before it current, and the failure
// marked for it.
void expectSwappedBack(const InstallRoot& root, const std::string& name)
{
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << name;
    EXPECT_FALSE(fs::exists(root.versions() / "119")) << name << ": the version that does not start is removed";
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker) << name;
    EXPECT_FALSE(marker->relaunched) << name;
    EXPECT_EQ(marker->failure, "The update could not be installed.") << name;
}

TEST_F(UpdateInstallTest, ANewVersionThatDoesNotStartIsSwappedBackAndTheOldOneStartsWhenAskedTo)
{
    const fs::path started = runningVersionNotesTheResult();
    const struct {
        const char* name;
        const char* executable;
    } cases[] = {
        // Runnable by its mode, yet the system cannot start it.
        {"cannot be started", "#!/nonexistent/interpreter\n"},
        // As one missing a shared library does.
        {"exits at once", "#!/bin/sh\nexit 127\n"},
        {"exits at once without a word", "#!/bin/sh\nexit 0\n"},
    };
    for (const auto& c : cases) {
        for (const bool relaunch : {true, false}) {
            const std::string name = std::string(c.name) + (relaunch ? ", relaunched" : ", installed on quit");
            fs::remove(started);
            makeVersion(staging, "119");
            std::ofstream(staging / executableName, std::ios::trunc) << c.executable;
            ASSERT_TRUE(runHelper(relaunch)) << name;
            EXPECT_EQ(fs::exists(started), relaunch) << name << ": the old version is started when asked for";
            if (relaunch)
                EXPECT_NE(tovrin::testing::fileContents(started).find("The update could not be installed."),
                          std::string::npos)
                    << name << ": the old version starts and finds the failure";
            expectSwappedBack(root, name);
        }
    }
}

TEST_F(UpdateInstallTest, ANewVersionThatNeverAnswersIsSwappedBackAtTheCheckLimitAndEnded)
{
    const fs::path pidFile = home.path() / "check.pid";
    for (const bool relaunch : {true, false}) {
        const std::string name = relaunch ? "relaunched" : "installed on quit";
        fs::remove(pidFile);
        makeVersion(staging, "119");
        // Runs, and never listens.
        std::ofstream(staging / executableName, std::ios::trunc)
            << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 300\n";
        std::vector<fs::path> checked;
        const int status = installStagedVersion(
            root, staging, "119", 4242, relaunch, [](pid_t, std::chrono::milliseconds) { return true; },
            [&](const fs::path& executable) {
                checked.push_back(executable);
                // Never answering, it fails at any limit: a short one keeps the test short.
                return passesLaunchCheck(executable, std::chrono::milliseconds(200));
            });
        EXPECT_EQ(status, 1) << name;
        EXPECT_EQ(checked, std::vector<fs::path>{root.current() / executableName}) << name;
        expectSwappedBack(root, name);
        const pid_t check = pid_t(std::stol(tovrin::testing::fileContents(pidFile)));
        EXPECT_EQ(::kill(check, 0), -1) << name << ": the check's process was ended";
        EXPECT_EQ(errno, ESRCH) << name;
    }
}

TEST_F(UpdateInstallTest, TheHelperGivesUpWhenTheApplicationDoesNotQuitWithinAMinute)
{
    makeVersion(staging, "119");
    std::vector<std::chrono::milliseconds> limits;
    const int status =
        installStagedVersion(root, staging, "119", 4242, true, [&](pid_t pid, std::chrono::milliseconds limit) {
            EXPECT_EQ(pid, 4242);
            limits.push_back(limit);
            return false;  // the limit passed with the application still running
        });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(limits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(60)});
    EXPECT_EQ(currentBuild(), "118");
    EXPECT_FALSE(fs::exists(root.versions() / "119")) << "nothing was moved";
    EXPECT_FALSE(fs::exists(staging)) << "the folder handed over is removed";
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->build, "119");
    EXPECT_FALSE(marker->relaunched);
    EXPECT_EQ(marker->failure, "Tovrin did not quit, so the update was not installed.");
}

TEST_F(UpdateInstallTest, TheWaitForTheApplicationEndsAtItsLimitOrWhenItEnds)
{
    const fs::path applicationLog = home.path() / "application.log";
    auto running = tovrin::testing::ChildProcess::start({"sleep", "30"}, applicationLog);
    ASSERT_TRUE(running);
    EXPECT_FALSE(waitForExit(running->pid(), std::chrono::milliseconds(20))) << "still running at the limit";
    auto ended = tovrin::testing::ChildProcess::start({"true"}, applicationLog);
    ASSERT_TRUE(ended);
    const pid_t pid = ended->pid();
    ended->wait(tovrin::testing::hangGuard);
    EXPECT_TRUE(waitForExit(pid, std::chrono::milliseconds(20))) << "gone already";
}

}
}
