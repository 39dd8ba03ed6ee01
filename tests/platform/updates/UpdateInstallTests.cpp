/*
 * Exercises installing a staged build, first through single calls such as `placeVersion`,
 * `makeCurrent` and `InstallMarker::take`, then through the real helper program and whole
 * launches. Each test gets a throwaway installation where `current` is a symbolic link to build
 * 118 and build 119 waits in a staging folder. Most versions are small shell scripts that leave
 * their pid, their build or the result file they found in the test's home folder, and the tests
 * read those notes back. The second fixture adds trials, in which a new version has to confirm its
 * start over a descriptor before `current` moves to it. Tests that loop over cases must put back
 * the link, the staging folder and the notes before each round, since an installation uses them
 * up.
 */
#include "platform/updates/BuildManifest.h"
#include "platform/updates/InstallHelper.h"
#include "platform/updates/InstallLock.h"
#include "platform/updates/InstallMarker.h"
#include "platform/updates/LaunchCheck.h"
#include "platform/updates/StartCount.h"
#include "platform/updates/TrialRecord.h"
#include "platform/updates/UpdateAtLaunch.h"
#include "platform/updates/VersionSwap.h"
#include "tests/platform/updates/NotingApplication.h"

#include "kit/devices/Config.h"
#include "platform/bundle/Bundle.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileLock.h"
#include "tests/support/LeftoverProcesses.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SavedDevices.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;

// Every test starts from build 118 placed and current, with no staging folder. The processes that
// tests start get their surroundings from the variables set here, so these must be set before
// anything is launched.
class UpdateInstallTest : public ::testing::Test {
protected:
    UpdateInstallTest()
    {
        // The constructor body runs after all members have their initial values, so the paths
        // declared at the end of the class can be used here.
        makeVersion(root.versions() / "118", "118");
        // The link's target is relative to the installation's folder, and the tests compare it as
        // the plain text `versions/118`.
        fs::create_directory_symlink("versions/118", root.current());
        fs::create_directories(temporary);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        environment.set("TMPDIR", temporary.string());
        environment.set("XDG_RUNTIME_DIR", runtime.string());
        environment.set("QT_QPA_PLATFORM", "offscreen");
    }

    // A relaunched application runs on after the helper: it ends with the test, pass or fail.
    ~UpdateInstallTest() override { killNotedProgram(home.path() / "relaunched"); }

    // Kills by the pid that a script wrote into `record`. It does nothing when no program noted
    // itself, which is the usual case for tests that relaunch nothing.
    static void killNotedProgram(const fs::path& record)
    {
        const std::string noted = tovrin::testing::fileContents(record);
        // The first character must be a digit, or `std::stol` would throw, and an exception
        // leaving the destructor that calls this would end the whole test program.
        if (!noted.empty() && std::isdigit(static_cast<unsigned char>(noted.front())))
            ::kill(pid_t(std::stol(noted)), SIGKILL);
    }

    // Writes a version folder that is fit to install: an executable with its run bit and a
    // manifest holding the build and a newline. Tests then overwrite or damage single parts of it.
    // Called on a folder that exists, it writes both files anew.
    static void makeVersion(const fs::path& folder, const std::string& build)
    {
        fs::create_directories(folder);
        // The file's content is the bare build number and not a program, which is what
        // `currentBuild` reads back. Tests that need it to run replace the text with a script.
        std::ofstream(folder / executableName) << build;
        fs::permissions(folder / executableName, fs::perms::owner_all);
        std::ofstream(folder / buildManifestName) << build << "\n";
    }

    // The build that `current` leads to, read through it as a launch would.
    std::string currentBuild() const
    {
        // Opening the file through the link makes the answer depend on where `current` points at
        // this moment. A link that leads nowhere gives an empty string.
        std::ifstream file(root.current() / executableName);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    // Makes the running version's application note the result it finds as it starts; answers
    // where it notes it.
    fs::path runningVersionNotesTheResult()
    {
        const fs::path started = home.path() / "started";
        // Truncating keeps the file's mode, so the run bit that `makeVersion` set still holds for
        // the script. The script copies the result file with `cat` and leaves it in place, so a
        // test can still take the marker afterwards.
        std::ofstream(root.versions() / "118" / executableName, std::ios::trunc)
            << "#!/bin/sh\ncat '" << (root.root / "update-result.json").string() << "' > '" << started.string() << "'\n";
        return started;
    }

    // Makes the staged version's application answer the install helper's check and otherwise only
    // note that it was started; answers where it notes it.
    fs::path stagedVersionAnswersTheCheck()
    {
        const fs::path relaunched = home.path() / "relaunched";
        // Needs the staging folder from `makeVersion`, whose run bit survives the rewrite.
        std::ofstream(staging / executableName, std::ios::trunc) << notingApplication(relaunched);
        return relaunched;
    }

    // The pid of an application that has ended.
    pid_t endedApplication()
    {
        // Runs a program that ends at once and waits for it, so the pid returned names a process
        // that is already gone and the helper has nothing to wait for. Answers 0 when the program
        // could not be started.
        auto ended = tovrin::testing::ChildProcess::start({"true"}, log);
        if (!ended)
            return 0;
        const pid_t pid = ended->pid();
        ended->wait(tovrin::testing::hangGuard);
        return pid;
    }

    // The helper's command line for build 119, relaunching when asked to.
    std::vector<std::string> helperArguments(bool relaunch)
    {
        // The order is fixed: the helper's program, the installation, the staging folder, the
        // build and the pid to wait for. An executable's name as a last argument asks for a
        // relaunch, and leaving it out means an install on quit.
        std::vector<std::string> arguments{TOVRIN_UPDATE_INSTALL, root.root.string(), staging.string(), "119",
                                           std::to_string(endedApplication())};
        if (relaunch)
            arguments.push_back(std::string(executableName));
        return arguments;
    }

    // Runs the helper for build 119 once the application has ended, relaunching when asked to.
    std::optional<int> runHelper(bool relaunch)
    {
        // Answers an optional exit status, so `ASSERT_TRUE(runHelper(...))` only proves that the
        // helper ran and gave a status. A test that cares about the value compares it, as with 0
        // or 1.
        return tovrin::testing::ChildProcess::run(helperArguments(relaunch), log);
    }

    // Waits until the program whose pid `record` notes has ended, after sending it `signal` (none:
    // it must end by itself). Nothing when it noted none.
    static void waitForTheProgramIn(const fs::path& record, std::optional<int> signal = std::nullopt)
    {
        // The file has to be complete by now: an empty or missing one is taken to mean that no
        // program ran.
        const std::string noted = tovrin::testing::fileContents(record);
        if (noted.empty())
            return;
        const pid_t pid = pid_t(std::stol(noted));
        // The descriptor is opened before the signal is sent, so it stays tied to this very
        // process even if the pid is given to another one after it ends.
        const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
        if (signal)
            ::kill(pid, *signal);
        // No descriptor usually means that the process has gone already, so there is no end left
        // to wait for.
        if (ended < 0)
            return;
        EXPECT_TRUE(tovrin::testing::waitForService([&] {
            // A process descriptor becomes readable when its process ends. The zero timeout makes
            // this a single look, and `waitForService` does the repeating.
            pollfd waiting{.fd = ended, .events = POLLIN, .revents = 0};
            return ::poll(&waiting, 1, 0) == 1;
        })) << record;
        ::close(ended);
    }

    std::vector<fs::path> temporaryFiles() const
    {
        // Builds the list from a pair of directory iterators. Tests expect it to be empty once an
        // update is settled, which shows that nothing was left in `TMPDIR`.
        return {fs::directory_iterator(temporary), fs::directory_iterator()};
    }

    // Must stay the first member: the paths below are built from it in order of declaration, and
    // it is destroyed last, after everything that uses the folder.
    tovrin::testing::TemporaryHome home;
    InstallRoot root{.root = home.path() / "app"};
    // Lies within the versions folder, next to the places that versions are moved to, and does not
    // exist until a test fills it.
    fs::path staging = root.versions() / ".staging";
    fs::path log = home.path() / "helper.log";
    // What the helper and the versions it starts get: a temporary folder and a runtime folder of
    // their own, and a display without a screen for a relaunched application.
    fs::path temporary = home.path() / "tmp";
    fs::path runtime = home.path() / "runtime";
    tovrin::testing::ScopedEnvironment environment;
};

// Thrown from the callback of `makeCurrent` to cut it off just before `current` moves. A type of
// its own keeps the expectation from being met by some other exception.
struct Interrupted {};

// Follows one build through both halves of a swap: `placeVersion` moves the folder and leaves the
// link alone, then `makeCurrent` moves the link. The second half is cut off once and then run
// again over what remained.
TEST_F(UpdateInstallTest, APlacedVersionBecomesCurrentInOneRename)
{
    makeVersion(staging, "119");
    placeVersion(root, staging, "119");
    EXPECT_EQ(currentBuild(), "118") << "placed, not current";
    EXPECT_FALSE(fs::exists(staging));
    // The callback runs after the preparation and before the switch. It still reads 118 through
    // the link, and throwing there leaves the link as it was.
    EXPECT_THROW(makeCurrent(root, "119", [&] {
                     EXPECT_EQ(currentBuild(), "118");
                     throw Interrupted{};
                 }),
                 Interrupted);
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");
    // The next attempt completes over what the other left.
    EXPECT_EQ(makeCurrent(root, "119"), "versions/118");
    EXPECT_EQ(currentBuild(), "119");
    EXPECT_TRUE(fs::is_symlink(root.current()));
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/119");
    EXPECT_TRUE(fs::exists(root.versions() / "118" / executableName)) << "the previous version stays";
    // Looks at the link itself and does not follow it, so a leftover temporary link would be
    // noticed even if it led nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.root / ".current-119")));

    // Staging 119 a second time meets a folder of the same name that is already current. The
    // placement has to throw and must not overwrite it.
    makeVersion(staging, "119");
    EXPECT_THROW(placeVersion(root, staging, "119"), fs::filesystem_error) << "the running version is never replaced";
    EXPECT_EQ(currentBuild(), "119");
}

// Shows the two reasons for a folder to stay: it is named in the list, or a process runs from it.
// Of the six folders, 118 and 119 stay for the first reason and 115 for the second, while 116, 117
// and the staging leftover go.
TEST_F(UpdateInstallTest, OnlyTheKeptVersionsAndThoseTovrinRunsFromStay)
{
    for (const std::string build : {"115", "116", "117", "119"})
        makeVersion(root.versions() / build, build);
    makeVersion(root.versions() / ".staging-119-left", "119");
    // A Tovrin started from 115 runs on.
    fs::copy_file("/bin/sleep", root.versions() / "115" / "sleep");
    auto running = tovrin::testing::ChildProcess::start({(root.versions() / "115" / "sleep").string(), "30"}, log);
    ASSERT_TRUE(running);
    // A started child is not yet running from 115 until it has executed the copied program.
    // Removing versions before that could delete the folder under it, so the test waits until it
    // is seen there.
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return runningVersions(root).contains("115"); }));
    removeVersionsBut(root, {"118", "119"});
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.versions()))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"115", "118", "119"}));
}

// `take` reads the result and removes the file, so a result is told to one launch and not to every
// later one.
TEST_F(UpdateInstallTest, TheMarkerIsReadOnce)
{
    EXPECT_EQ(InstallMarker::take(root), std::nullopt);
    InstallMarker{.build = "119", .relaunched = true, .failure = "", .advice = ""}.write(root);
    // The second write replaces the first. Only build 120 is found afterwards, and no queue of
    // results builds up.
    InstallMarker{.build = "120", .relaunched = false, .failure = "The disk is full.", .advice = "Free some space."}.write(root);
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->build, "120");
    EXPECT_FALSE(marker->relaunched);
    EXPECT_EQ(marker->failure, "The disk is full.");
    EXPECT_EQ(marker->advice, "Free some space.");
    EXPECT_EQ(InstallMarker::take(root), std::nullopt);

    // An earlier helper's marker has no advice.
    std::ofstream(root.root / "update-result.json") << R"({"build":"119","relaunched":false,"failure":"Failed."})";
    const auto earlier = InstallMarker::take(root);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->failure, "Failed.");
    EXPECT_EQ(earlier->advice, "");

    // The second text is valid JSON but has the build as a number where a string is expected. Both
    // texts give no marker, and the file is removed all the same, so an unreadable result is not
    // met again at each launch.
    for (const std::string text : {"garbage", R"({"build":119,"relaunched":true,"failure":""})"}) {
        std::ofstream(root.root / "update-result.json") << text;
        EXPECT_EQ(InstallMarker::take(root), std::nullopt) << text;
        EXPECT_FALSE(fs::exists(root.root / "update-result.json")) << text;
    }
}

// The one test here with an application that is still alive when the helper starts, so it passes
// that pid itself and does not use `helperArguments`, which names one that has ended.
TEST_F(UpdateInstallTest, TheHelperWaitsForTheApplicationThenInstallsAndKeepsARelaunchThatAnswers)
{
    makeVersion(root.versions() / "117", "117");
    makeVersion(staging, "119");
    const fs::path relaunched = home.path() / "relaunched";
    std::ofstream(staging / executableName, std::ios::trunc) << runningApplication(relaunched);
    auto application = tovrin::testing::ChildProcess::start({"sleep", "30"}, log);
    ASSERT_TRUE(application);
    auto helper = tovrin::testing::ChildProcess::start({TOVRIN_UPDATE_INSTALL, root.root.string(), staging.string(), "119",
                                                        std::to_string(application->pid()), "tovrin"},
                                                       log);
    ASSERT_TRUE(helper);
    // Nothing can be installed before the application has ended.
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");

    // Ending the application is what lets the helper go on. Its exit status is then collected
    // before the results are looked at, because the link and the marker change while it runs.
    application->stop();
    EXPECT_EQ(helper->wait(tovrin::testing::hangGuard), 0) << tovrin::testing::logTail(log);
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/119");
    EXPECT_TRUE(fs::exists(relaunched)) << "the new version runs, and confirmed its trial";
    EXPECT_TRUE(fs::exists(root.versions() / "118")) << "the version before stays";
    EXPECT_FALSE(fs::exists(root.versions() / "117")) << "an older one goes once the new version is kept";
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->build, "119");
    EXPECT_TRUE(marker->relaunched);
    EXPECT_EQ(marker->failure, "");
    EXPECT_TRUE(temporaryFiles().empty());
    // The relaunched program goes on after the helper has returned, so it is ended here and its
    // end waited for.
    waitForTheProgramIn(relaunched, SIGTERM);
}

// Covers a version that passes the check and then fails when it is really started. Version 117 is
// there to show that a failed update does not clear away older versions, which happens only once
// the new one is kept.
TEST_F(UpdateInstallTest, ARelaunchedVersionThatEndsBeforeItAnswersGivesWayToTheOneBefore)
{
    const fs::path started = runningVersionNotesTheResult();
    makeVersion(root.versions() / "117", "117");
    const struct {
        const char* name;
        // Shell text that the script runs at a start that is not the check.
        const char* realStart;
    } cases[] = {
        // Both pass the check, which the real application answers.
        {"crashes at its real start", "kill -ABRT $$\n"},
        {"ends at its real start", "exit 0\n"},
    };
    for (const auto& c : cases) {
        fs::remove(started);
        // A failed round removes build 119, so each case stages it afresh.
        makeVersion(staging, "119");
        std::ofstream(staging / executableName, std::ios::trunc) << notingApplication(home.path() / "relaunched", c.realStart);
        ASSERT_TRUE(runHelper(true)) << c.name;
        EXPECT_TRUE(fs::exists(home.path() / "relaunched")) << c.name << ": it was relaunched";
        // The script of 118 copied the result file as it started, so finding the text proves two
        // things at once: the version before ran, and the failure was written before it did.
        EXPECT_NE(tovrin::testing::fileContents(started).find("The update could not be installed."), std::string::npos)
            << c.name << ": the version before starts and finds the failure";
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << c.name;
        EXPECT_FALSE(fs::exists(root.versions() / "119")) << c.name;
        EXPECT_TRUE(fs::exists(root.versions() / "117")) << c.name << ": the version kept to go back to stays";
        // Taking the marker also clears it, so the next case cannot pass on this one's result.
        ASSERT_TRUE(InstallMarker::take(root)) << c.name;
    }
}

// Without a relaunch the helper stops halfway: build 119 is placed and checked, but only a record
// with no starts says that it is to be tried. The link still names 118, and no marker is written,
// as the outcome is not known yet.
TEST_F(UpdateInstallTest, AnInstallOnQuitRecordsAVersionThatStartsForATrialAtTheNextLaunchAndStartsNothing)
{
    makeVersion(staging, "119");
    const fs::path relaunched = stagedVersionAnswersTheCheck();
    EXPECT_EQ(runHelper(false), 0);
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << "current until it proved itself on the display";
    EXPECT_TRUE(fs::exists(root.versions() / "119" / executableName));
    EXPECT_EQ(TrialRecord::read(root), (TrialRecord{.build = "119", .starts = 0}));
    EXPECT_FALSE(fs::exists(relaunched)) << "the application was quit, and stays so";
    EXPECT_EQ(InstallMarker::take(root), std::nullopt) << "nothing to tell yet";
}

TEST_F(UpdateInstallTest, AFailedInstallationIsMarkedAndStartsTheOldVersionAgainWhenAskedTo)
{
    const fs::path started = runningVersionNotesTheResult();
    for (const bool relaunch : {true, false}) {
        // The note from the round before has to go, because its mere existence is what the check
        // below compares with `relaunch`.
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
            // The exit status is checked only for the run that relaunches nothing, where a failed
            // installation gives 1.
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
    // The defaults describe a fit folder, matching what `makeVersion` writes for 119. Each case
    // changes one field, so a refusal can have only that cause, and no value means that the file
    // is missing.
    std::optional<std::string> manifest = "119\n";
    std::optional<fs::perms> executable = fs::perms::owner_all;
};

// Shared by two tests, one that calls the installation directly and one that goes through the
// helper program. Mode 0644 leaves the file readable but gives nobody the right to run it.
const UnfitFolder withoutRunnableExecutable[] = {
    {.name = "no executable", .executable = std::nullopt},
    {.name = "an executable without its run bit", .executable = fs::perms(0644)},
};

// Expects a folder that `makeVersion` has just filled, since it changes the mode of an executable
// that must exist. The manifest is removed first, so a case without one really has none.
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
    // Adds the two executable cases to the three manifest cases, five in all.
    cases.insert(cases.end(), std::begin(withoutRunnableExecutable), std::end(withoutRunnableExecutable));
    for (const auto& c : cases) {
        makeVersion(staging, "119");
        makeUnfit(staging, c);
        EXPECT_EQ(installAndRelaunch(root, staging, "119", 4242, std::nullopt,
                                     {.waitForExit = [](pid_t, std::chrono::milliseconds) { return true; }}),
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

// The same two faults through the real helper and with a relaunch asked for, to show that a
// refusal still leaves the user with a running Tovrin.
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
    // Takes the marker as a part of its checks, so it can be called once for each installation. A
    // failed `ASSERT_TRUE` in here leaves only this function, and the calling test goes on.
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << name;
    EXPECT_FALSE(fs::exists(root.versions() / "119")) << name << ": the version that does not start is removed";
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker) << name;
    EXPECT_FALSE(marker->relaunched) << name;
    EXPECT_EQ(marker->failure, "The update could not be installed.") << name;
}

// Runs four kinds of broken version, each once with a relaunch and once as on quit, so eight
// installations. Every one must end with 118 current, and 118 is started only in the four that
// asked for it.
TEST_F(UpdateInstallTest, ANewVersionThatDoesNotStartIsSwappedBackAndTheOldOneStartsWhenAskedTo)
{
    const fs::path started = runningVersionNotesTheResult();
    // A module folder that declares two layout types, both backed by a file that does not parse.
    // Putting it on the import path makes the real application fail while it loads its panel.
    const fs::path layouts = home.path() / "imports" / "QtQuick" / "Layouts";
    fs::create_directories(layouts);
    std::ofstream(layouts / "qmldir") << "module QtQuick.Layouts\nRowLayout 1.0 Broken.qml\nColumnLayout 1.0 Broken.qml\n";
    std::ofstream(layouts / "Broken.qml") << "this is not QML {\n";
    // The wrapper passes its arguments on, so the option that asks for the check reaches the real
    // application, and `exec` lets that application take over the script's process.
    const std::string brokenPanel = "#!/bin/sh\nQML_IMPORT_PATH='" + (home.path() / "imports").string() + "' exec '" +
                                    TOVRIN_EXECUTABLE + "' \"$@\"\n";
    const struct {
        const char* name;
        // The last case points into `brokenPanel`, so that string has to outlive the table.
        const char* executable;
    } cases[] = {
        // Runnable by its mode, yet the system cannot start it.
        {"cannot be started", "#!/nonexistent/interpreter\n"},
        // As one missing a shared library does.
        {"exits at once", "#!/bin/sh\nexit 127\n"},
        {"exits at once without a word", "#!/bin/sh\nexit 0\n"},
        // The real application, with a module its panel imports broken.
        {"cannot load its panel", brokenPanel.c_str()},
    };
    makeVersion(root.versions() / "117", "117");
    for (const auto& c : cases) {
        for (const bool relaunch : {true, false}) {
            const std::string name = std::string(c.name) + (relaunch ? ", relaunched" : ", installed on quit");
            fs::remove(started);
            // The round before used up the staging folder, so it is filled again before the
            // executable is overwritten.
            makeVersion(staging, "119");
            std::ofstream(staging / executableName, std::ios::trunc) << c.executable;
            ASSERT_TRUE(runHelper(relaunch)) << name;
            EXPECT_EQ(fs::exists(started), relaunch) << name << ": the old version is started when asked for";
            if (relaunch)
                EXPECT_NE(tovrin::testing::fileContents(started).find("The update could not be installed."),
                          std::string::npos)
                    << name << ": the old version starts and finds the failure";
            EXPECT_TRUE(fs::exists(root.versions() / "117")) << name << ": the version kept to go back to stays";
            expectSwappedBack(root, name);
        }
    }
}

TEST_F(UpdateInstallTest, ANewVersionIsCheckedBeforeItBecomesCurrentAndOneThatNeverAnswersIsEnded)
{
    // The script writes its pid and then becomes `sleep` through `exec`. The pid in the file is
    // therefore that of the sleeping process, the one the check has to end.
    const fs::path pidFile = home.path() / "check.pid";
    makeVersion(staging, "119");
    // Runs, and never listens.
    std::ofstream(staging / executableName, std::ios::trunc)
        << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 300\n";
    std::vector<fs::path> checked;
    const int status = installAndRelaunch(
        root, staging, "119", 4242, std::nullopt,
        {.waitForExit = [](pid_t, std::chrono::milliseconds) { return true; },
         .check =
             [&](const fs::path& executable, const std::function<void()>& whileRunning) {
                 // Records each path checked. The comparison below allows exactly one entry, in
                 // `versions/119`, which shows that the folder is placed before the check and that
                 // the check is not repeated.
                 checked.push_back(executable);
                 EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << "checked before it is current";
                 // Never answering, it fails at any limit: a short one keeps the test short, counted
                 // once it runs, however slowly the machine starts it.
                 return passesLaunchCheck(executable, std::chrono::milliseconds(200), [&] {
                     // The callback handed in by the installation must still be called, since this
                     // lambda takes the place of the usual check and wraps it.
                     whileRunning();
                     EXPECT_TRUE(tovrin::testing::waitForService(
                         [&] { return !tovrin::testing::fileContents(pidFile).empty(); }));
                 });
             },
         .reached = [](InstallStep) {}});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(checked, std::vector<fs::path>{root.versions() / "119" / executableName});
    expectSwappedBack(root, "never answers");
    const pid_t check = pid_t(std::stol(tovrin::testing::fileContents(pidFile)));
    // Signal 0 only asks whether the process exists. `ESRCH` says that it is gone and has been
    // collected too, because a process that has ended but was not waited for would still be found.
    EXPECT_EQ(::kill(check, 0), -1) << "the check's process was ended";
    EXPECT_EQ(errno, ESRCH);
}

// Shows that the lock is taken before anything is moved: while another writer holds it, the link,
// the staging folder and the versions are all untouched.
TEST_F(UpdateInstallTest, TheHelperWaitsWhileAnotherWriterHoldsTheInstallation)
{
    makeVersion(staging, "119");
    stagedVersionAnswersTheCheck();
    // Declared outside the block so that it lives on after the lock is released at the block's
    // end.
    std::optional<tovrin::testing::ChildProcess> helper;
    {
        // As scripts/install holds it while it installs.
        const InstallLock other = InstallLock::wait(root);
        helper = tovrin::testing::ChildProcess::start(helperArguments(false), log);
        ASSERT_TRUE(helper);
        // It waits between its tries of the lock.
        ASSERT_TRUE(tovrin::testing::waitForService([&] {
            // The kernel names here the function that a process sleeps in. Seeing `nanosleep`
            // shows that the helper has come as far as its pause between two tries, so the checks
            // that follow are not made too early.
            return tovrin::testing::fileContents("/proc/" + std::to_string(helper->pid()) + "/wchan").contains("nanosleep");
        }));
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");
        EXPECT_TRUE(fs::exists(staging)) << "nothing was moved";
        EXPECT_FALSE(fs::exists(root.versions() / "119"));
    }
    // The block's end has released the lock, so the helper now takes it and finishes as an
    // ordinary install on quit.
    EXPECT_EQ(helper->wait(tovrin::testing::hangGuard), 0);
    EXPECT_EQ(TrialRecord::read(root), (TrialRecord{.build = "119", .starts = 0}));
    EXPECT_TRUE(InstallLock::ifFree(root)) << "the helper let go of it";
}

// The other side of the waiting: the lock is held for the whole test, and a limit of 100
// milliseconds lets the installation give up quickly with status 1 and nothing moved.
TEST_F(UpdateInstallTest, AWriterThatDoesNotFinishIsWaitedForOnlyToTheLimitAndTheFailureIsTold)
{
    makeVersion(staging, "119");
    const InstallLock stopped = InstallLock::wait(root);
    EXPECT_EQ(installAndRelaunch(root, staging, "119", 4242, std::nullopt,
                                 {.waitForExit = [](pid_t, std::chrono::milliseconds) { return true; },
                                  .lockLimit = std::chrono::milliseconds(100)}),
              1);
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");
    EXPECT_FALSE(fs::exists(root.versions() / "119"));
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->advice, "Another installation of Tovrin did not finish. Please try again later.");
}

// Versions 118 and 119 as scripts that note what ran and the result each found; 119 answers its
// check at once and then, on trial, does what the case says.
class UpdateTrialTest : public UpdateInstallTest {
protected:
    // The paths that the scripts write to are members with initial values, so they are ready when
    // the script texts are put together here. Redirecting `cat` creates the target even when there
    // is no result file, so an empty `found` means that the version ran and found nothing.
    UpdateTrialTest()
    {
        std::ofstream(root.versions() / "118" / executableName, std::ios::trunc)
            << "#!/bin/sh\necho 118 > '" << ran.string() << "'\ncat '" << markerFile().string() << "' > '"
            << found.string() << "' 2>/dev/null\n";
        // As in an installation, the helper that a launch hands a recorded trial to lies beside
        // the version's executable.
        fs::create_symlink(TOVRIN_UPDATE_INSTALL, root.versions() / "118" / "tovrin-update-install");
        // A version that never confirms is ended at this limit, which a confirming one never meets.
        environment.set("TOVRIN_UPDATE_INSTALL_TRIAL_LIMIT_MS", "5000");
    }

    ~UpdateTrialTest() override
    {
        // Version 119 appends one pid per line for each start after its check, and some of those
        // programs sleep for minutes. This runs before the base class gives up the home folder, so
        // the list can still be read.
        std::istringstream pids(tovrin::testing::fileContents(started));
        for (std::string pid; std::getline(pids, pid);)
            ::kill(pid_t(std::stol(pid)), SIGKILL);
    }

    fs::path markerFile() const { return root.root / "update-result.json"; }

    // Writes a script with three ways through it. Started with `--launch-check` it runs `check`,
    // which must leave the script by `exit` or `exec`, or the rest would run too. Without
    // `TOVRIN_UPDATE_TRIAL` it is an ordinary start: it notes 119 in `ran`, copies the result file
    // and ends. With the variable set it notes itself in `tried` and runs `trial`. By default the
    // check answers with the byte `\006` on descriptor 3.
    void stage119(const std::string& trial, const std::string& check = "printf '\\006' >&3; exit 0")
    {
        // A version kept by an earlier round would be in the way of the new one, since a placed
        // version is not replaced.
        fs::remove_all(root.versions() / "119");
        makeVersion(staging, "119");
        std::ofstream(staging / executableName, std::ios::trunc)
            << "#!/bin/sh\nif [ \"$1\" = --launch-check ]; then " << check << "; fi\necho $$ >> '" << started.string()
            << "'\nif [ -z \"$TOVRIN_UPDATE_TRIAL\" ]; then echo 119 > '" << ran.string() << "'; cat '"
            << markerFile().string() << "' > '" << found.string() << "' 2>/dev/null; exit 0; fi\necho 119 > '"
            << tried.string() << "'\n" << trial << "\n";
    }

    // What a launch of `current/tovrin` runs, as the application's own launch does it: the update
    // is settled first, then the version `current` names runs. Answers the build that noted it ran.
    std::string nextLaunch() { return launched(startLaunch()); }

    pid_t startLaunch()
    {
        // Old notes go first, so whatever is in these files afterwards comes from this launch.
        fs::remove(ran);
        fs::remove(found);
        // Resolved before the update is settled, so it names a folder such as `versions/118` and
        // not the link. If settling returns, the child starts this very file, even when the link
        // has moved meanwhile.
        const fs::path executable = fs::canonical(root.current() / executableName);
        const pid_t child = ::fork();
        if (child == 0) {
            // Runs only in the child, which must never return into the test program: it becomes
            // the version, or leaves with 127 through `_exit` if that fails.
            settleUpdateAtLaunch(executable, {});
            ::execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }

    // Waits for the launch to end; answers the build that noted it ran.
    std::string launched(pid_t child)
    {
        // Waiting on a process descriptor gives the wait a limit, which `waitpid` alone does not
        // have. Past the limit the child is killed, so the `waitpid` that follows is sure to
        // return.
        const int ended = int(::syscall(SYS_pidfd_open, child, 0));
        pollfd waiting{.fd = ended, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, int(std::chrono::milliseconds(tovrin::testing::hangGuard).count())) != 1)
            ::kill(child, SIGKILL);
        ::close(ended);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Empty when no version made an ordinary start, as when the launch was spent on a trial,
        // which notes itself in `tried`.
        return trimmed(tovrin::testing::fileContents(ran));
    }

    // Drops only the newlines at the end, such as the one `echo` adds, and leaves other white
    // space alone.
    static std::string trimmed(std::string text)
    {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    // The result the last version that ran found.
    std::optional<InstallMarker> foundMarker() const
    {
        // A missing file means that no version got as far as copying the result, and an empty one
        // that there was no result to copy.
        if (!fs::exists(found) || fs::file_size(found) == 0)
            return std::nullopt;
        // `take` removes what it reads, so it is given a copy in a folder of its own. The note
        // itself stays, and a test can call this several times for one launch.
        const InstallRoot copy{.root = home.path() / "found"};
        fs::create_directories(copy.root);
        fs::copy_file(found, copy.root / "update-result.json", fs::copy_options::overwrite_existing);
        return InstallMarker::take(copy);
    }

    // Holds the build of the last ordinary start. The check and a start on trial do not write it.
    fs::path ran = home.path() / "ran";
    fs::path found = home.path() / "found-result";
    // Written only by a start on trial, which is how a test tells a trial from an ordinary start.
    fs::path tried = home.path() / "tried";
    // Grows by a line at each start after the check, unlike the other notes, which each start
    // overwrites.
    fs::path started = home.path() / "started-pids";
};

// Sends the confirming byte, closes the descriptor and goes on running, as a good version would.
// `exec` keeps the noted pid valid, so the fixture's destructor can end the sleep.
const std::string confirms = "printf '\\006' >&3; exec 3>&-; exec sleep 300";
const std::string didNotStart =
    "The new version did not start on this computer, so Tovrin kept the version you have. A later update may fix this.";

// Takes one confirming version and four failing ones through both ways of installing, ten rounds
// in all. With a relaunch the helper holds the trial itself. On quit it only records it, and the
// next launch holds it, after which both ways must end alike.
TEST_F(UpdateTrialTest, TheVersionBeforeStaysCurrentUntilTheNewOneHasProvedItselfInARealStart)
{
    const std::string noTrayIcon = "exec '" TOVRIN_EXECUTABLE "'";
    const struct {
        std::string name;
        std::string trial;
        bool confirmed = false;
    } cases[] = {
        {.name = "confirms", .trial = confirms, .confirmed = true},
        {.name = "crashes after its start", .trial = "kill -SEGV $$"},
        {.name = "ends after its start", .trial = "exit 0"},
        {.name = "hangs after its start", .trial = "exec sleep 300"},
        // The real application: the test's display has no tray.
        {.name = "never shows a tray icon", .trial = noTrayIcon},
    };
    for (const auto& c : cases) {
        for (const bool relaunch : {true, false}) {
            const std::string name = c.name + (relaunch ? ", relaunched" : ", installed on quit");
            fs::remove(ran);
            fs::remove(tried);
            stage119(c.trial);
            ASSERT_TRUE(runHelper(relaunch)) << name;
            if (!relaunch) {
                // `tried` was removed before the helper ran, so an empty text shows that the trial
                // was left for later.
                EXPECT_EQ(trimmed(tovrin::testing::fileContents(tried)), "") << name << ": nothing started at quit";
                // The launch after the quit gives it its trial, in its place.
                nextLaunch();
            }
            EXPECT_EQ(trimmed(tovrin::testing::fileContents(tried)), "119") << name;
            // The record is gone whatever the outcome, so one installation gets no second trial.
            EXPECT_EQ(TrialRecord::read(root), std::nullopt) << name;
            if (c.confirmed) {
                EXPECT_EQ(fs::read_symlink(root.current()), "versions/119") << name;
                EXPECT_EQ(nextLaunch(), "119") << name;
                ASSERT_TRUE(foundMarker()) << name;
                EXPECT_EQ(foundMarker()->failure, "") << name;
                // The marker tells the two ways apart: it says relaunched only when the helper
                // itself started the new version.
                EXPECT_EQ(foundMarker()->relaunched, relaunch) << name;
                // Puts the link back on 118, because the next round deletes the folder of 119 and
                // the link would otherwise lead nowhere.
                fs::remove(root.current());
                fs::create_directory_symlink("versions/118", root.current());
                continue;
            }
            EXPECT_EQ(tovrin::testing::fileContents(ran), "118\n") << name << ": the version before started in its place";
            EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << name;
            EXPECT_FALSE(fs::exists(root.versions() / "119")) << name;
            // One more launch shows that the return to 118 lasts. The scripts only copy the result
            // file, so it is still there for this launch to find.
            EXPECT_EQ(nextLaunch(), "118") << name;
            ASSERT_TRUE(foundMarker()) << name;
            EXPECT_EQ(foundMarker()->failure, "The update could not be installed.") << name;
            EXPECT_EQ(foundMarker()->advice, didNotStart) << name;
        }
    }
}

TEST_F(UpdateTrialTest, AUsersStartDuringTheUpdateWaitsForItAndIsNeverTakenForAFailure)
{
    // Started before the helper took the installation, the user's Tovrin runs when the version on
    // trial starts, which hands over to it.
    const fs::path userTovrin = home.path() / "user-tovrin";
    // An empty file stands in for the user's running Tovrin. While it exists, the script on trial
    // answers with `\025` and ends, and once it is removed the same script confirms.
    std::ofstream(userTovrin) << "";
    stage119("if [ -e '" + userTovrin.string() + "' ]; then printf '\\025' >&3; exit 0; fi\n" + confirms);
    ASSERT_TRUE(runHelper(true));
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");
    // The count of starts is still 0, so the handover did not use up the trial, and build 119
    // remains placed for the next launch.
    EXPECT_EQ(TrialRecord::read(root), (TrialRecord{.build = "119", .starts = 0}))
        << "kept for the next launch, and nothing blamed";
    EXPECT_EQ(InstallMarker::take(root), std::nullopt);
    fs::remove(userTovrin);
    // The answer is empty because this launch was spent on the trial, which does not write `ran`.
    // The link having moved shows that the trial was confirmed.
    EXPECT_EQ(nextLaunch(), "") << "the next launch gives it its trial";
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/119");

    // Started while the helper holds the installation, a launch waits, then starts what is current.
    for (const InstallStep step : {InstallStep::checking, InstallStep::relaunching}) {
        const std::string name(installStepName(step));
        // The round before left 119 current, and `stage119` deletes its folder, so the link goes
        // back to 118 first.
        fs::remove(root.current());
        fs::create_directory_symlink("versions/118", root.current());
        stage119(confirms);
        // The variable makes the helper stop itself at the named step, still holding the lock,
        // which keeps a brief moment open for as long as the test needs.
        auto helper = tovrin::testing::ChildProcess::start(helperArguments(true), log,
                                                           {{"TOVRIN_UPDATE_INSTALL_STOP_AT", name}});
        ASSERT_TRUE(helper) << name;
        siginfo_t stopped{};
        // `WEXITED` is asked for as well, so a helper that ends without stopping fails the next
        // check and does not hang the test. `WNOWAIT` leaves the state uncollected, so
        // `helper->wait` can still get the exit status later.
        ASSERT_EQ(::waitid(P_PID, id_t(helper->pid()), &stopped, WSTOPPED | WEXITED | WNOWAIT), 0) << name;
        ASSERT_EQ(stopped.si_code, CLD_STOPPED) << name << ": " << tovrin::testing::logTail(log);
        const pid_t launch = startLaunch();
        // It waits between its tries of the installation's lock.
        EXPECT_TRUE(tovrin::testing::waitForService([&] {
            return tovrin::testing::fileContents("/proc/" + std::to_string(launch) + "/wchan").contains("nanosleep");
        })) << name;
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/118") << name;
        ::kill(helper->pid(), SIGCONT);
        // The launch had resolved its path while 118 was current. Answering 119 shows that
        // settling the update led it on to the new version and did not let it start the old one.
        EXPECT_EQ(launched(launch), "119") << name << ": the launch started the version the update made current";
        EXPECT_EQ(helper->wait(tovrin::testing::hangGuard), 0) << name;
        EXPECT_EQ(fs::read_symlink(root.current()), "versions/119") << name;
    }
}

// Stops the helper at every step from the first to `lastInstallStep` and ends it there with each
// of two signals. Whatever state that leaves, the next launch alone has to put it right.
TEST_F(UpdateTrialTest, AHelperEndedAtAnyStepLeavesTheNextLaunchOnAVersionThatStartsAndTellsWhatHappened)
{
    for (int index = 0; index <= int(lastInstallStep); ++index) {
        const auto step = InstallStep(index);
        for (const int signal : {SIGTERM, SIGKILL}) {
            const std::string name = std::string(installStepName(step)) + (signal == SIGTERM ? ", SIGTERM" : ", SIGKILL");
            fs::remove(root.current());
            fs::create_directory_symlink("versions/118", root.current());
            stage119(confirms);
            auto helper = tovrin::testing::ChildProcess::start(
                helperArguments(true), log, {{"TOVRIN_UPDATE_INSTALL_STOP_AT", std::string(installStepName(step))}});
            ASSERT_TRUE(helper) << name;
            siginfo_t stopped{};
            ASSERT_EQ(::waitid(P_PID, id_t(helper->pid()), &stopped, WSTOPPED | WEXITED | WNOWAIT), 0) << name;
            ASSERT_EQ(stopped.si_code, CLD_STOPPED) << name << ": " << tovrin::testing::logTail(log);
            ::kill(helper->pid(), signal);
            ::kill(helper->pid(), SIGCONT);
            // A helper ended by a signal is reported as 128 plus its number, so 143 for SIGTERM
            // and 137 for SIGKILL. The SIGCONT sent after the signal is needed for SIGTERM, which
            // a stopped process does not act on until it continues.
            EXPECT_EQ(helper->wait(tovrin::testing::hangGuard), 128 + signal) << name;

            // The move of `current` is the dividing line. Ended before it, the update counts as
            // failed and 118 starts. Ended at it or later, 119 is kept and the result holds no
            // failure.
            const bool moved = step >= InstallStep::currentMoved;
            EXPECT_EQ(nextLaunch(), moved ? "119" : "118") << name;
            const auto marker = foundMarker();
            ASSERT_TRUE(marker) << name;
            EXPECT_EQ(marker->failure, moved ? "" : "The update could not be installed.") << name;
            if (!moved)
                EXPECT_NE(marker->advice.find("so Tovrin kept the version you have"), std::string::npos) << name;
            EXPECT_EQ(TrialRecord::read(root), std::nullopt) << name;
            // Also holds after SIGKILL, which gives the helper no chance to tidy up after itself.
            EXPECT_TRUE(temporaryFiles().empty()) << name;
        }
    }
}

// SIGKILL cannot be handled, so the helper gets no chance to end the check itself. The check has
// to end all the same, or it would sleep on for 300 seconds.
TEST_F(UpdateTrialTest, TheCheckEndsWithItsHelper)
{
    const fs::path checkPid = home.path() / "check.pid";
    stage119(confirms, "echo $$ > '" + checkPid.string() + "'; exec sleep 300");
    auto helper = tovrin::testing::ChildProcess::start(helperArguments(true), log,
                                                       {{"TOVRIN_UPDATE_INSTALL_STOP_AT", "checking"}});
    ASSERT_TRUE(helper);
    siginfo_t stopped{};
    ASSERT_EQ(::waitid(P_PID, id_t(helper->pid()), &stopped, WSTOPPED | WEXITED | WNOWAIT), 0);
    // The helper can stop before the script has written its pid, so the test waits for the file
    // before it kills the helper and reads the pid.
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return !tovrin::testing::fileContents(checkPid).empty(); }));
    ::kill(helper->pid(), SIGKILL);
    helper->wait(tovrin::testing::hangGuard);
    const pid_t check = pid_t(std::stol(tovrin::testing::fileContents(checkPid)));
    EXPECT_TRUE(tovrin::testing::waitForService([&] { return tovrin::testing::processEnded(check); },
                                                std::chrono::seconds(10)))
        << "the check outlived its helper";
    ::kill(check, SIGKILL);
}

// Covers a version that passed its trial and was kept, but whose later starts are never confirmed.
// `StartCount` keeps the build, the one before it and the number of starts in a row without a
// confirmation.
TEST_F(UpdateTrialTest, AVersionWhoseLaterStartsStopLastingGivesWayToTheVersionBefore)
{
    stage119(confirms);
    ASSERT_TRUE(runHelper(true));
    ASSERT_EQ(fs::read_symlink(root.current()), "versions/119");
    EXPECT_EQ(StartCount::read(root), (StartCount{.build = "119", .before = "118", .unconfirmed = 0}));
    // 119 starts from here on without ever lasting: the test's versions never confirm a start.
    const fs::path executable = root.versions() / "119" / executableName;
    // Makes one start fewer than the limit, so with a limit of 3 it would be two, and the version
    // has to stay.
    for (int start = 1; start < unconfirmedStartsLimit; ++start)
        ASSERT_EQ(nextLaunch(), "119") << start;
    // Stands for a start that lasted. The count goes back to 0, so the starts made above no longer
    // weigh on the version.
    confirmStart(executable);
    EXPECT_EQ(StartCount::read(root)->unconfirmed, 0) << "a start that lasted begins the count again";
    {
        // A launch while a Tovrin runs only hands over to it.
        const auto running = files::FileLock::share(files::FileDescriptor(::open(executable.c_str(), O_RDONLY | O_CLOEXEC)),
                                                    std::chrono::seconds(1));
        ASSERT_TRUE(running);
        // Makes one start more than the limit, which would be enough to lose the version if these
        // launches were counted.
        for (int start = 0; start <= unconfirmedStartsLimit; ++start)
            ASSERT_EQ(nextLaunch(), "119");
        EXPECT_EQ(StartCount::read(root)->unconfirmed, 0);
    }
    // As many starts as the limit are still allowed, and only the one after them goes back. With a
    // limit of 3, three launches run 119 and the fourth runs 118.
    for (int start = 1; start <= unconfirmedStartsLimit; ++start)
        ASSERT_EQ(nextLaunch(), "119") << start;
    EXPECT_EQ(nextLaunch(), "118") << "too many starts in a row that did not last";
    EXPECT_EQ(fs::read_symlink(root.current()), "versions/118");
    EXPECT_FALSE(fs::exists(root.versions() / "119"));
    // The count goes away with the version it was about, so 118 is not judged by the starts of
    // 119.
    EXPECT_EQ(StartCount::read(root), std::nullopt);
    const auto marker = foundMarker();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->failure, "The update could not be kept.");
    EXPECT_NE(marker->advice.find("went back to the version you had before"), std::string::npos) << marker->advice;
    EXPECT_EQ(nextLaunch(), "118") << "and stays there";
}

// A recorded trial needs the helper that lies beside the current version's executable. Without it
// the launch drops the record and the placed version, and starts 118 with an explanation.
TEST_F(UpdateTrialTest, ATrialWithoutItsInstallerIsGivenUpAndTold)
{
    stage119(confirms);
    ASSERT_EQ(runHelper(false), 0);
    ASSERT_EQ(TrialRecord::read(root), (TrialRecord{.build = "119", .starts = 0}));
    fs::remove(root.versions() / "118" / "tovrin-update-install");
    EXPECT_EQ(nextLaunch(), "118");
    EXPECT_EQ(TrialRecord::read(root), std::nullopt) << "never tried again at every launch";
    EXPECT_FALSE(fs::exists(root.versions() / "119"));
    const auto marker = foundMarker();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->failure, "The update could not be installed.");
    EXPECT_NE(marker->advice.find("Its installer is missing"), std::string::npos) << marker->advice;
}

// Gives the real application a private message bus, its own config and a saved device whose
// address is this test's socket, then runs the check and looks for any trace of their use.
TEST_F(UpdateInstallTest, TheLaunchCheckLeavesTheUsersKeyringConfigAndNetworkAsTheyAre)
{
    // A missing program fails the test and does not skip it, since without the monitor nothing
    // would show whether the keyring was asked.
    if (const auto missing = tovrin::testing::missingProgram({"dbus-monitor"}))
        FAIL() << *missing;
    std::string whyNot;
    const auto bus = tovrin::testing::BusDaemon::start(whyNot);
    ASSERT_TRUE(bus) << whyNot;
    // These are set before the config is loaded and the application started, so both work on the
    // test's folders and bus and not on those of whoever runs the test.
    environment.set("HOME", home.path().string());
    environment.set("XDG_DATA_HOME", (home.path() / "data").string());
    environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
    // A saved device the launch would restore a session of from the keyring, and probe at its
    // address, where this test listens.
    const files::FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Port 0 lets the system pick a free port, which `getsockname` reads back below, so the saved
    // address can name it.
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The system completes connections to a listening socket and queues them without any `accept`,
    // so one made during the check is still there to be found at the end.
    ASSERT_EQ(::listen(listener.get(), 16), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    auto config = Config::load(bundle::applicationGroupIdentifier).config;
    config.save(tovrin::testing::savedDevice("device-1", "Tovrin", host, {host}));
    const std::string saved = tovrin::testing::fileContents(config.fileURL());
    // The time is kept as well as the content, because writing the same text again would not show
    // in a comparison of the content alone.
    const auto written = fs::last_write_time(config.fileURL());

    const fs::path traffic = home.path() / "bus.log";
    auto monitor = tovrin::testing::ChildProcess::start({"dbus-monitor", "--address", bus->address()}, traffic);
    ASSERT_TRUE(monitor);
    // The monitor's own connection brings this signal. Waiting for it makes sure that the
    // recording has begun before the check could send anything.
    ASSERT_TRUE(tovrin::testing::waitForService(
        [&] { return tovrin::testing::fileContents(traffic).contains("NameAcquired"); }));
    EXPECT_TRUE(passesLaunchCheck(TOVRIN_EXECUTABLE)) << tovrin::testing::logTail(log);

    EXPECT_FALSE(tovrin::testing::fileContents(traffic).contains("org.freedesktop.secrets"))
        << "the keyring was asked: " << tovrin::testing::logTail(traffic);
    EXPECT_EQ(tovrin::testing::fileContents(config.fileURL()), saved);
    EXPECT_EQ(fs::last_write_time(config.fileURL()), written);
    EXPECT_EQ(::accept(listener.get(), nullptr, nullptr), -1) << "the saved device was probed";
    // The listening socket does not block, so an empty queue gives `EAGAIN` at once. Checking the
    // code rules out that `accept` failed for another reason.
    EXPECT_EQ(errno, EAGAIN);
}

// The wait is replaced by one that reports the limit as passed, so the test takes no minute. It
// also records what it was asked, which shows one single wait of 60 seconds for the pid handed in.
TEST_F(UpdateInstallTest, TheHelperGivesUpWhenTheApplicationDoesNotQuitWithinAMinute)
{
    makeVersion(staging, "119");
    std::vector<std::chrono::milliseconds> limits;
    const int status = installAndRelaunch(root, staging, "119", 4242, std::nullopt,
                                          {.waitForExit = [&](pid_t pid, std::chrono::milliseconds limit) {
                                              EXPECT_EQ(pid, 4242);
                                              limits.push_back(limit);
                                              return false;  // the limit passed with the application still running
                                          }});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(limits, std::vector<std::chrono::milliseconds>{std::chrono::seconds(60)});
    EXPECT_EQ(currentBuild(), "118");
    EXPECT_FALSE(fs::exists(root.versions() / "119")) << "nothing was moved";
    EXPECT_FALSE(fs::exists(staging)) << "the folder handed over is removed";
    const auto marker = InstallMarker::take(root);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->build, "119");
    EXPECT_FALSE(marker->relaunched);
    // This failure has a text of its own, as the build was never looked at: the cause is the
    // application that kept running.
    EXPECT_EQ(marker->failure, "Tovrin did not quit, so the update was not installed.");
}

// Tests the real wait, which the tests above replace. Twenty milliseconds is far less than the 30
// seconds of `sleep`, so the first call has to reach its limit.
TEST_F(UpdateInstallTest, TheWaitForTheApplicationEndsAtItsLimitOrWhenItEnds)
{
    const fs::path applicationLog = home.path() / "application.log";
    auto running = tovrin::testing::ChildProcess::start({"sleep", "30"}, applicationLog);
    ASSERT_TRUE(running);
    EXPECT_FALSE(waitForExit(running->pid(), std::chrono::milliseconds(20))) << "still running at the limit";
    auto ended = tovrin::testing::ChildProcess::start({"true"}, applicationLog);
    ASSERT_TRUE(ended);
    const pid_t pid = ended->pid();
    // Waiting here collects the child, so its pid no longer names a process. The call that follows
    // has to take that as ended, not as an error.
    ended->wait(tovrin::testing::hangGuard);
    EXPECT_TRUE(waitForExit(pid, std::chrono::milliseconds(20))) << "gone already";
}

}
}
