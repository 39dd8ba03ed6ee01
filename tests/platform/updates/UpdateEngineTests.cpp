/*
 * Drives an Updater from check to installation against a simulated device, in an installation made
 * under a temporary home, and checks what the user is shown and what is left on disk. The fixture
 * serves a feed and an archive; the updater reports through a RecordingDriver, whose list of steps
 * the tests wait on and whose stored replies they call to answer. The updater's handlers run on
 * one io_context that the tests turn by hand, with a manual clock for its timers. Tests that reach
 * the installation also start the helper program as a process of its own.
 */
#include "platform/updates/Updater.h"

#include "core/Base64.h"
#include "platform/bundle/Bundle.h"
#include "platform/http/LoopbackRoutes.h"
#include "platform/log/Logger.h"
#include "platform/updates/InstallLock.h"
#include "platform/updates/InstallMarker.h"
#include "platform/updates/QuitInstall.h"
#include "platform/updates/TrialRecord.h"
#include "tests/platform/updates/NotingApplication.h"
#include "tests/support/LeftoverProcesses.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"
#include "tests/support/AuthorityTrust.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TestArchive.h"
#include "tests/support/UpdateSigningKey.h"
#include "tests/support/UserInstallation.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cctype>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <variant>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;
using tovrin::testing::DeviceReply;

// Keeps every call and the answers handed in, for the test to act on.
class RecordingDriver final : public UserDriver {
public:
    // Holds a copy of the item, because onUpdateFound gets it by reference and the tests read it
    // after that call has returned.
    struct Found {
        UpdateItem item;
        UpdateState state;
    };
    struct NotFound {
        std::string description;
        std::string recoverySuggestion;
        UpdateNotFoundError::Reason reason;
        std::optional<UpdateItem> latestItem;
    };
    struct Error {
        std::string description;
        std::string recoverySuggestion;
    };
    struct Dismissed {};
    struct Checking {};
    struct Downloading {};
    struct Extracting {};
    struct Ready {};
    struct Installing {};
    struct Installed {
        bool relaunched;
    };
    using Step = std::variant<Found, NotFound, Error, Dismissed, Checking, Downloading, Extracting, Ready, Installing, Installed>;

    void onPermissionRequest(Once<bool> reply) override { permission = std::move(reply); }
    void onUserInitiatedCheck(Once<> cancellation) override
    {
        steps.push_back(Checking{});
        // Checks and downloads share this one slot, and the newer callback overwrites it. A test
        // that wants to call an earlier cancellation must copy it first.
        cancel = std::move(cancellation);
    }
    void onUpdateFound(const UpdateItem& item, UpdateState state, Once<UserUpdateChoice> reply) override
    {
        steps.push_back(Found{item, state});
        choice = std::move(reply);
    }
    void onUpdateNotFound(const UpdateNotFoundError& error, Once<> acknowledgement) override
    {
        steps.push_back(NotFound{error.localizedDescription(), error.localizedRecoverySuggestion(), error.reason(),
                                 error.latestItem()});
        acknowledge = std::move(acknowledgement);
    }
    void onUpdaterError(const UpdaterError& error, Once<> acknowledgement) override
    {
        steps.push_back(Error{error.localizedDescription(), error.localizedRecoverySuggestion()});
        acknowledge = std::move(acknowledgement);
    }
    void onDownloadStarted(Once<> cancellation) override
    {
        steps.push_back(Downloading{});
        cancel = std::move(cancellation);
    }
    // Lengths and progress are kept apart from `steps`, so that the step counts the tests wait for
    // do not depend on how many pieces an archive arrives in.
    void onDownloadExpectedLength(std::uint64_t length) override { expectedLengths.push_back(length); }
    // The argument is the size of the newest piece and not a running total, so it is added up:
    // pieces of 10 and 15 bytes leave 25.
    void onDownloadProgress(std::uint64_t length) override { received += length; }
    void onExtractionStarted() override { steps.push_back(Extracting{}); }
    void onExtractionProgress(double fraction) override { extraction.push_back(fraction); }
    void onReadyToInstall(Once<UserUpdateChoice> reply) override
    {
        steps.push_back(Ready{});
        choice = std::move(reply);
    }
    void onInstalling(bool, std::function<void()>) override { steps.push_back(Installing{}); }
    void onUpdateInstalled(bool relaunched, Once<> acknowledgement) override
    {
        steps.push_back(Installed{relaunched});
        acknowledge = std::move(acknowledgement);
    }
    void onBringToFront() override {}
    void onDismissInstallation() override { steps.push_back(Dismissed{}); }

    // Looks at the newest step alone and answers null when that is of another type or when there
    // is none. It tells what the user sees now, not whether such a step ever came. The pointer
    // leads into `steps` and is no longer valid once a later push makes the vector grow.
    template <typename T>
    const T* last() const
    {
        return steps.empty() ? nullptr : std::get_if<T>(&steps.back());
    }

    // The tests rely on exact counts here. A user's check adds Checking and its outcome (2),
    // accepting an update adds Downloading and Extracting (4), preparing it ends in Ready or Error
    // (5), and the choice made at Ready adds one more (6). A background check adds no Checking
    // step.
    std::vector<Step> steps;
    std::vector<std::uint64_t> expectedLengths;
    std::uint64_t received = 0;
    std::vector<double> extraction;
    Once<bool> permission;
    Once<> cancel;
    Once<> acknowledge;
    Once<UserUpdateChoice> choice;
};

std::string feed(const std::vector<std::string>& items)
{
    std::string body = R"({"items":[)";
    // A comma goes before each item but the first: two items a and b give {"items":[a,b]}, and an
    // empty list gives {"items":[]}.
    for (std::size_t index = 0; index < items.size(); ++index)
        body += (index ? "," : "") + items[index];
    return body + "]}";
}

std::string item(const std::string& version, const std::string& more = "")
{
    // `more` is pasted in before the closing brace, so it must begin with a comma. The signature
    // is a fixed text that was not made with the fixture's key, so these items serve for checks;
    // offer() makes the ones that are to be downloaded.
    return R"({"version":")" + version + R"(","shortVersion":"v)" + version +
           R"(","url":"https://updates.tovrin.test/a.tar","edSignature":"c2ln")" + more + "}";
}

DeviceReply json(std::string body)
{
    DeviceReply reply;
    reply.body = std::move(body);
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

std::string archiveBytes(std::size_t size)
{
    // The bytes follow a fixed rule, so the same size gives the same contents on every run: index
    // 1 gives 7, and index 37 gives 259 % 253 = 6. The pattern repeats after 253 bytes.
    std::string bytes;
    for (std::size_t index = 0; index < size; ++index)
        bytes += char(index * 7 % 253);
    return bytes;
}

// An update archive of `build` (none: it does not say) whose application, of mode
// `applicationMode` (none: it has none), notes in `record` that it was started and answers the
// install helper's check, unless `applicationText` gives another.
std::string updateArchive(const fs::path& folder, const fs::path& record, std::optional<std::string> build = "119",
                          std::optional<int> applicationMode = 0755, std::optional<std::string> applicationText = std::nullopt)
{
    tovrin::testing::TestArchiveEntry payload;
    payload.path = "share/payload";
    // The payload is large enough for the tests that limit files to 100,000 bytes: its extraction
    // then fails partway.
    payload.contents = archiveBytes(300'000);
    std::vector entries{payload};
    if (applicationMode) {
        tovrin::testing::TestArchiveEntry application;
        application.path = "tovrin";
        // The added shell line writes to descriptor 3 when TOVRIN_UPDATE_TRIAL is set and not
        // empty, so an ordinary start of the same program sends no answer there.
        application.contents =
            applicationText ? *applicationText : notingApplication(record, "[ -z \"$TOVRIN_UPDATE_TRIAL\" ] || printf '\\006' >&3\n");
        application.mode = *applicationMode;
        // The application goes in front of the payload, and the manifest is appended below, so a
        // full archive holds application, payload and manifest in that order.
        entries.insert(entries.begin(), application);
    }
    if (build) {
        tovrin::testing::TestArchiveEntry manifest;
        manifest.path = "tovrin.build";
        manifest.contents = *build + "\n";
        entries.push_back(manifest);
    }
    tovrin::testing::writeTestArchive(folder / "update.tar", entries);
    // The file is read back because the tests need its exact bytes: they sign them, serve them and
    // announce their number in the feed.
    std::ifstream file(folder / "update.tar", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The install helpers started for the installation at `root`, found by their arguments, wherever
// they were installed.
std::vector<pid_t> installHelpersOf(const fs::path& root)
{
    std::vector<pid_t> helpers;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Processes are the entries of /proc whose names are all digits; the others are skipped,
        // which also keeps std::stol below from meeting other text.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The kernel ends each argument in cmdline with a null byte, hence the delimiter. If the
        // process has ended since the folder was listed, the file yields no arguments and the size
        // check below passes over it.
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(file, argument, '\0');)
            arguments.push_back(argument);
        // A helper is recognised by the file name of its program and by the root as its first
        // argument, compared as text, so `root` must be spelled as it was on the command line. A
        // helper run with `--trial` has that as its first argument and is not counted.
        if (arguments.size() >= 2 && fs::path(arguments[0]).filename() == "tovrin-update-install" &&
            arguments[1] == root.string())
            helpers.push_back(pid_t(std::stol(name)));
    }
    return helpers;
}

// Sets up an application running build 118 whose feed offers 119. The helper methods bring a test
// up to a certain step. A test that needs another `host`, `executable` or `whileExtracting` sets
// it before the call that leads to started(), because that is where they are handed to the
// updater.
class UpdateEngineTest : public ::testing::Test {
protected:
    UpdateEngineTest()
    {
        device.serveAs("updates.tovrin.test");
        bundle::Bundle bundle = bundle::Bundle::built();
        bundle.version = "118";
        bundle.shortVersion = "1.18";
        bundle.updateFeedURL = "https://updates.tovrin.test/feed.json";
        bundle.updatePublicEDKey = key.publicKeyBase64();
        // The main bundle is replaced for the whole process, so the destructor calls this again
        // with nullopt to keep the change out of the next test.
        bundle::Bundle::replaceMain(bundle);
        fs::create_directories(home.path() / "app" / "versions" / "118");
        std::ofstream(home.path() / "app" / "versions" / "118" / "tovrin") << "";
        fs::create_directory_symlink("versions/118", home.path() / "app" / "current");
        serveFeed(feed({item("119")}));
    }

    ~UpdateEngineTest() override
    {
        // A relaunched application runs on after the helper: it ends with the test, pass or fail.
        const std::string relaunched = tovrin::testing::fileContents(home.path() / "started");
        // The file is expected to hold a process id. It may be missing or hold other text after a
        // failure, and std::stol would throw on that; an exception leaving a destructor would end
        // the whole test program.
        if (!relaunched.empty() && std::isdigit(static_cast<unsigned char>(relaunched.front())))
            ::kill(pid_t(std::stol(relaunched)), SIGKILL);
        // The updater is dropped first and the loop then run, so that the handlers it left behind
        // finish while the driver, the device and the loopback routes are still there.
        updater.reset();
        tovrin::testing::runUntilIdle(loop);
        http::testing::removeLoopbackRoutes();
        bundle::Bundle::replaceMain(std::nullopt);
    }

    void serveFeed(std::string body)
    {
        device.onPath("/feed.json", [body](const tovrin::testing::ReceivedRequest&) { return json(body); });
    }

    std::shared_ptr<Updater> started()
    {
        // Every call makes a new updater from the main bundle and `executable` as they are now,
        // which stands for another launch of the application. The driver is shared with the
        // updater before, so its steps carry on unless the test clears them or puts in another
        // driver.
        updater = Updater::make(loop.get_executor(),
                                UpdateConfiguration::read(bundle::Bundle::main(), executable),
                                driver, host, std::make_shared<tovrin::testing::AuthorityTrust>(device.authority().certificate()),
                                whileExtracting);
        updater->start();
        return updater;
    }

    std::size_t feedRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : device.received())
            count += request.target == "/feed.json";
        return count;
    }

    void serveArchive(std::string bytes, DeviceReply::Framing framing = DeviceReply::Framing::chunked)
    {
        // The default chunked framing sends no Content-Length, so the feed's length, where there
        // is one, is all that announces the size.
        device.onPath("/a.tar", [bytes, framing](const tovrin::testing::ReceivedRequest&) {
            DeviceReply reply;
            reply.body = bytes;
            reply.framing = framing;
            return reply;
        });
    }

    // The archive in `count` pieces that the test lets go one at a time; answers the reply.
    DeviceReply servePiecedArchive(const std::string& bytes, std::size_t count,
                                   DeviceReply::Framing framing = DeviceReply::Framing::chunked)
    {
        DeviceReply reply;
        reply.framing = framing;
        // Adding one after the division keeps the number of pieces from going above `count`: 10
        // bytes in 4 pieces gives a size of 3, so 3, 3, 3 and 1. A very short archive can give
        // fewer, as 4 bytes in 4 pieces gives two of 2.
        const std::size_t pieceSize = bytes.size() / count + 1;
        for (std::size_t from = 0; from < bytes.size(); from += pieceSize)
            reply.pieces.push_back({.bytes = bytes.substr(from, pieceSize), .gate = {}});
        // The handler keeps a copy of the reply while the caller opens gates on the one returned.
        // This works because copies of a gate stand for the same gate.
        device.onPath("/a.tar", [reply](const tovrin::testing::ReceivedRequest&) { return reply; });
        return reply;
    }

    // Checks and accepts the update found; answers once the archive's head has come.
    void startDownload()
    {
        // `steps` and `expectedLengths` must both be empty at this point. The waits are for two
        // steps in all and for the first length, and older entries would end them too early.
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        driver->choice(UserUpdateChoice::install);
        ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return !driver->expectedLengths.empty(); }));
    }

    // A feed offering `version` with this signature and length.
    void offer(const std::string& signature, std::optional<std::uint64_t> length, const std::string& version = "119")
    {
        // The signature goes into the JSON without escaping, which base64 text does not need.
        // Without `length` the field is left out altogether, rather than sent as 0 or null.
        serveFeed(feed({R"({"version":")" + version + R"(","url":"https://updates.tovrin.test/a.tar","edSignature":")" +
                        signature + "\"" + (length ? R"(,"length":)" + std::to_string(*length) : "") + "}"}));
    }

    // While a stand-in for the application runs, offers an update whose program notes its start
    // in `record` (or is `applicationText`), prepares it and gives `choice` to the prepared update.
    void prepareWhileTheApplicationRuns(const fs::path& record, UserUpdateChoice choice,
                                        std::optional<std::string> applicationText = std::nullopt)
    {
        const std::string bytes = updateArchive(home.path(), record, "119", 0755, std::move(applicationText));
        offer(key.sign(bytes), bytes.size());
        serveArchive(bytes);
        application = tovrin::testing::ChildProcess::start({"sleep", "30"}, home.path() / "application.log");
        ASSERT_TRUE(application);
        // This has to come before download(), which makes the updater from `host`; an id set later
        // would come after the host was handed over.
        host.applicationPid = application->pid();
        // Counting from the present size lets a test call this more than once with the same
        // driver. Of the steps that follow, download() takes four, Ready is the fifth and the
        // outcome of the choice the sixth.
        const std::size_t before = driver->steps.size();
        download();
        ASSERT_TRUE(runUntilSteps(before + 5));
        ASSERT_TRUE(driver->last<RecordingDriver::Ready>());
        driver->choice(choice);
        ASSERT_TRUE(runUntilSteps(before + 6));
    }

    // Checks, accepts the update found and waits until the download has ended.
    void download()
    {
        // Four steps end this wait, but which ones depends on the case. A fresh download gives
        // Checking, Found, Downloading and then Extracting, or Error if it was refused. With the
        // archive in the cache, Downloading is missing and the fourth step is already the outcome
        // of the preparation. The caller has to look at the last step.
        const std::size_t before = driver->steps.size();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(before + 2));
        ASSERT_TRUE(driver->last<RecordingDriver::Found>());
        driver->choice(UserUpdateChoice::install);
        ASSERT_TRUE(runUntilSteps(before + 4));
    }

    // After a check begun with no steps recorded: accepts the build it finds downloaded already,
    // which is prepared again from the cache.
    void installTheDownloadedBuild()
    {
        ASSERT_TRUE(runUntilSteps(2));
        const auto* found = driver->last<RecordingDriver::Found>();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->state.stage, UpdateStage::downloaded);
        driver->choice(UserUpdateChoice::install);
        ASSERT_TRUE(runUntilSteps(4));
        // Index 2 is the first step after Checking and Found, so it shows what the choice led to.
        EXPECT_TRUE(std::holds_alternative<RecordingDriver::Extracting>(driver->steps[2])) << "no second download";
        EXPECT_TRUE(driver->last<RecordingDriver::Ready>());
    }

    fs::path cachedBuild(const std::string& build = "119") const
    {
        // This is the updater's folder for one build: a complete download lies in it as `archive`,
        // an unfinished one as `archive.partial`.
        return home.path() / ".cache" / "tovrin" / "updates" / build;
    }

    // What `versions` holds besides the running version: staged and installed versions.
    std::vector<fs::path> otherVersions() const
    {
        std::vector<fs::path> others;
        for (const auto& entry : fs::directory_iterator(home.path() / "app" / "versions"))
            if (entry.path().filename() != "118")
                others.push_back(entry.path());
        return others;
    }

    bool runUntilSteps(std::size_t count)
    {
        // The comparison is `>=`, so a count that was passed earlier satisfies it too, and `steps`
        // may hold more than `count` afterwards. Callers that keep a driver's old steps therefore
        // add to its size from before.
        return tovrin::testing::runUntil(loop, [&] { return driver->steps.size() >= count; });
    }

    // Stops the loop right at the step `count`: the steps after it have not been taken yet.
    bool runToStep(std::size_t count)
    {
        return tovrin::testing::runHandlersUntil(loop, [&] { return driver->steps.size() >= count; });
    }

    // While `application` runs, prepares the update and chooses "Install on Quit", then checks
    // again: the same build is found, downloaded already, for the user to choose once more (the
    // eighth step).
    void findThePreparedBuildAgain()
    {
        application = tovrin::testing::ChildProcess::start({"sleep", "30"}, home.path() / "application.log");
        ASSERT_TRUE(application);
        host.applicationPid = application->pid();
        const std::string bytes = updateArchive(home.path(), home.path() / "started");
        offer(key.sign(bytes), bytes.size());
        serveArchive(bytes);
        download();
        ASSERT_TRUE(runUntilSteps(5));
        driver->choice(UserUpdateChoice::dismiss);
        ASSERT_TRUE(runUntilSteps(6));
        // The check is made with the same updater and not through started(), so the version it
        // prepared a moment ago is still in its hands when the build is found again. Checking and
        // Found are the seventh and eighth steps.
        updater->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(8));
        ASSERT_EQ(driver->last<RecordingDriver::Found>()->state.stage, UpdateStage::downloaded);
    }

    // Ends the application's stand-in and waits for the install helper it handed the update to.
    void quitAndWaitForTheInstall()
    {
        // `application` must hold a process here. The wait also ends when no helper was started in
        // the first place, so callers have to check the link or the result afterwards.
        application->stop();
        ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return installHelpersOf(home.path() / "app").empty(); },
                                              tovrin::testing::hangGuard));
    }

    // The launch after an "Install on Quit": it hands the recorded trial to the helper, as a
    // launch from `current` does.
    std::optional<int> launchTheRecordedTrial()
    {
        // This runs the helper to its end, so the caller can look at `current` as soon as the exit
        // code is there.
        return tovrin::testing::ChildProcess::run(
            {TOVRIN_UPDATE_INSTALL, "--trial", (home.path() / "app").string(), "tovrin"}, home.path() / "trial.log");
    }

    void answer(const Once<>& once)
    {
        // An answer takes effect in a later handler and not inside the call, so the loop has to be
        // run before its result can be checked.
        once();
        tovrin::testing::runUntilIdle(loop);
    }

    const tovrin::testing::UpdateSigningKey key;
    // Members are destroyed in reverse order, so the updater goes before the driver, the device
    // and this loop, all of which it works with. Keep the loop above them.
    asio::io_context loop;
    tovrin::testing::ManualClock clock{loop};
    tovrin::testing::TemporaryHome home;
    // The running program, as the application tells it: in the installation the test made.
    fs::path executable = home.path() / "app" / "current" / "tovrin";
    tovrin::testing::SimulatedDevice device{{.names = {"updates.tovrin.test"}}};
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::size_t quits = 0;
    UpdaterHost host{.installHelper = TOVRIN_UPDATE_INSTALL,
                     .relaunchPath = "tovrin",
                     .applicationPid = 0,
                     .quit = [this] { ++quits; }};
    ExtractionObserver whileExtracting;
    std::shared_ptr<Updater> updater;
    std::optional<tovrin::testing::ChildProcess> application;
};

TEST_F(UpdateEngineTest, ABuildThatDoesNotUpdateItselfNeverTouchesTheNetwork)
{
    std::vector<log::Record> records;
    // The handler refers to the local `records`, so it is taken away again below, ahead of the
    // first assertion that could leave the test early.
    log::redirect([&](const log::Record& record) { records.push_back(record); });
    updater = Updater::make(loop.get_executor(), std::unexpected("the bundle names no update feed"), driver, host);
    updater->start();
    updater->start();
    updater->checkForUpdates();
    // With updates allowed, 49 hours would bring three background checks: after one minute, and
    // then 24 and 48 hours later.
    clock.advance(std::chrono::hours(49));
    log::redirect(nullptr);

    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(feedRequests(), 0u);
    EXPECT_TRUE(driver->steps.empty());
    EXPECT_FALSE(driver->permission.pending()) << "nobody is asked about checks that never run";
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message.find("the bundle names no update feed"), std::string::npos);
}

TEST_F(UpdateEngineTest, AKeyThatDoesNotDecodeFailsTheStart)
{
    for (const std::string key : {"not base64!", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", "AAAA"}) {
        bundle::Bundle bundle = bundle::Bundle::main();
        bundle.updatePublicEDKey = key;
        bundle::Bundle::replaceMain(bundle);
        // This local updater hides the fixture's member, so that one stays empty and each round's
        // updater ends with its round.
        auto updater = Updater::make(loop.get_executor(),
                                     UpdateConfiguration::read(bundle, home.path() / "app" / "current" / "tovrin"), driver,
                                     host);
        // An updater made from a refused configuration logs the reason and does not throw, as the
        // test above shows. The exception here therefore means that read() let the key pass and
        // that start() is where it is decoded.
        EXPECT_THROW(updater->start(), UpdaterError) << key;
        EXPECT_FALSE(updater->canCheckForUpdates());
    }
    EXPECT_EQ(feedRequests(), 0u);
}

TEST_F(UpdateEngineTest, BackgroundChecksRunAMinuteAfterLaunchThenDailyOnceAllowed)
{
    started();
    driver->permission(true);
    // The clock goes to one second before the check is due and then over it, which shows that the
    // check runs at 60 seconds and not merely by then.
    clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(feedRequests(), 0u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(runUntilSteps(1));
    EXPECT_EQ(feedRequests(), 1u);
    const auto* found = driver->last<RecordingDriver::Found>();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->state.userInitiated);
    EXPECT_EQ(found->item.version, "119");
    EXPECT_FALSE(updater->canCheckForUpdates()) << "the update is still being shown";
    driver->choice(UserUpdateChoice::dismiss);
    ASSERT_TRUE(runUntilSteps(2));
    EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
    EXPECT_TRUE(updater->canCheckForUpdates());

    // The clock has stood still since the first check, so this is the last second before the next
    // one is due.
    clock.advance(std::chrono::hours(24) - std::chrono::seconds(1));
    EXPECT_EQ(feedRequests(), 1u);
    clock.advance(std::chrono::seconds(1));
    // Found and Dismissed are the two steps so far. The second check adds its outcome as the
    // third, with no Checking before it.
    ASSERT_TRUE(runUntilSteps(3));
    EXPECT_EQ(feedRequests(), 2u);
}

TEST_F(UpdateEngineTest, WithoutPermissionOnlyTheUserChecks)
{
    started();
    driver->permission(false);
    clock.advance(std::chrono::hours(49));
    EXPECT_EQ(feedRequests(), 0u);
    updater->checkForUpdates();
    // The step is there before the loop has run, so checkForUpdates() tells the driver within the
    // call.
    EXPECT_TRUE(driver->last<RecordingDriver::Checking>());
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(runUntilSteps(2));
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_TRUE(driver->last<RecordingDriver::Found>()->state.userInitiated);
}

TEST_F(UpdateEngineTest, TheNewestBuildAboveTheRunningOneIsOffered)
{
    // 1.2.0 and 999x are not whole numbers, and 130 is given as a JSON number instead of a text;
    // none of them is offered and none spoils the feed. `+121` and `121` both stand for build 121,
    // and the one listed first is taken, as its version text and its length of 5 show.
    serveFeed(feed({item("119"), item("+121", R"(,"length":5)"), item("1.2.0"), item("999x"), R"({"version":130})",
                    item("120"), item("121")}));
    started()->checkForUpdates();
    ASSERT_TRUE(runUntilSteps(2));
    const auto* found = driver->last<RecordingDriver::Found>();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->item.version, "+121");
    EXPECT_EQ(found->item.build, 121);
    EXPECT_EQ(found->item.shortVersion, "v+121");
    EXPECT_EQ(found->item.length, 5u);
    EXPECT_EQ(found->state.stage, UpdateStage::notDownloaded);
}

TEST_F(UpdateEngineTest, NoUpdateSaysWhetherTheRunningBuildIsTheLatest)
{
    // The running build is 118. In the first case 118 is the highest readable version, so the
    // build is the latest; `abc` is passed over. In the second the highest is 117, so the running
    // build is ahead of the feed. An empty feed leaves nothing to compare with and no latest item.
    const struct {
        std::vector<std::string> items;
        UpdateNotFoundError::Reason reason;
        std::optional<std::string> latest;
    } cases[] = {
        {{item("117"), item("118", R"(,"description":"Notes")"), item("abc")}, UpdateNotFoundError::onLatestVersion, "118"},
        {{item("110"), item("117")}, UpdateNotFoundError::onNewerThanLatestVersion, "117"},
        {{}, UpdateNotFoundError::unknown, std::nullopt},
    };
    for (const auto& c : cases) {
        serveFeed(feed(c.items));
        driver->steps.clear();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        const auto* notFound = driver->last<RecordingDriver::NotFound>();
        ASSERT_TRUE(notFound);
        EXPECT_EQ(notFound->description, "You’re up to date!");
        EXPECT_EQ(notFound->reason, c.reason);
        EXPECT_EQ(notFound->latestItem ? std::optional(notFound->latestItem->version) : std::nullopt, c.latest);
        answer(driver->acknowledge);
        EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
    // The steps are cleared at the start of each round, so these are the last round's: Checking,
    // NotFound and Dismissed.
    EXPECT_EQ(driver->steps.size(), 3u);
}

TEST_F(UpdateEngineTest, BadFeedsAreUpdaterErrorsWithOurTexts)
{
    const std::string unreadable = "The update information could not be read.";
    const std::string cannotCheck = "Tovrin could not check for updates.";
    DeviceReply missing = json("{}");
    missing.status = 404;
    DeviceReply moved = json("");
    moved.status = 301;
    // The redirect leads from HTTPS to plain HTTP. It is reported as a check that failed, not as a
    // feed that could not be read.
    moved.headers.emplace_back("Location", "http://updates.tovrin.test/feed.json");
    // A single bad item makes the whole feed unreadable here. Among the lengths,
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number can hold. The last
    // unreadable feed is valid JSON, but its description alone takes up 1,048,576 characters.
    const struct {
        DeviceReply reply;
        std::string description;
    } cases[] = {
        {json("not json"), unreadable},
        {json("[]"), unreadable},
        {json(R"({"items":{}})"), unreadable},
        {json(feed({"3"})), unreadable},
        {json(feed({item("119", R"(,"length":-1)")})), unreadable},
        {json(feed({item("119", R"(,"length":18446744073709551616)")})), unreadable},
        {json(feed({item("119", R"(,"length":"5")")})), unreadable},
        {json(feed({R"({"version":"119","url":"https://updates.tovrin.test/a.tar"})"})), unreadable},
        {json(feed({item("119", R"(,"description":")" + std::string(1024 * 1024, 'x') + "\"")})), unreadable},
        {missing, cannotCheck},
        {moved, cannotCheck},
    };
    for (const auto& c : cases) {
        device.onPath("/feed.json", [reply = c.reply](const tovrin::testing::ReceivedRequest&) { return reply; });
        driver->steps.clear();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        const auto* error = driver->last<RecordingDriver::Error>();
        // The text is cut to 80 characters because one of the bodies is more than a megabyte long.
        ASSERT_TRUE(error) << c.reply.body.substr(0, 80);
        EXPECT_EQ(error->description, c.description) << c.reply.body.substr(0, 80);
        EXPECT_FALSE(error->recoverySuggestion.empty());
    }
}

TEST_F(UpdateEngineTest, AFeedOverPlainHTTPIsRefusedUnlessRoutedToLoopback)
{
    // The second host is the name the device serves, and the first is not, so the pair differs in
    // the host and not in the scheme.
    for (const auto& [url, refused] : {std::pair{"http://elsewhere.tovrin.test/feed.json", true},
                                       std::pair{"http://updates.tovrin.test/feed.json", false}}) {
        bundle::Bundle bundle = bundle::Bundle::main();
        bundle.updateFeedURL = url;
        bundle::Bundle::replaceMain(bundle);
        driver->steps.clear();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        EXPECT_EQ(driver->last<RecordingDriver::Error>() != nullptr, refused) << url;
    }
    // The one request over both rounds belongs to the second URL, and `secure` shows that it
    // really came unencrypted.
    ASSERT_EQ(feedRequests(), 1u);
    EXPECT_FALSE(device.received()[0].secure);
}

TEST_F(UpdateEngineTest, AnswersActOnceAndNotAfterTheUpdateEnded)
{
    started()->checkForUpdates();
    // This is copied now because the next check replaces driver->cancel with its own.
    const Once<> cancelCheck = driver->cancel;
    ASSERT_TRUE(runUntilSteps(2));
    const Once<UserUpdateChoice> reply = driver->choice;
    reply(UserUpdateChoice::dismiss);
    // The repeated answer must add nothing: Checking, Found and a single Dismissed make three.
    reply(UserUpdateChoice::dismiss);
    tovrin::testing::runUntilIdle(loop);
    ASSERT_EQ(driver->steps.size(), 3u);

    device.onPath("/feed.json", [](const tovrin::testing::ReceivedRequest&) {
        DeviceReply reply;
        // A stalled reply keeps the second check open, so that no outcome can arrive first and
        // hide what the two cancellations do.
        reply.stall = true;
        return reply;
    });
    updater->checkForUpdates();
    answer(cancelCheck);
    EXPECT_EQ(driver->steps.size(), 4u) << "a cancellation of the earlier check does not end this one";
    answer(driver->cancel);
    EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
    EXPECT_TRUE(updater->canCheckForUpdates());
    tovrin::testing::runUntilIdle(loop);
    EXPECT_EQ(driver->steps.size(), 5u) << "the cancelled check reports nothing";
}

TEST_F(UpdateEngineTest, ADownloadReportsItsProgressAndIsExtractedForInstalling)
{
    const std::string bytes = updateArchive(home.path(), home.path() / "started");
    // The announced size is taken from the feed if it has one, otherwise from the reply's
    // Content-Length. With neither, as in the last case, the driver is told 0, and the download
    // still goes through.
    const struct {
        std::optional<std::uint64_t> feedLength;
        DeviceReply::Framing framing;
        std::uint64_t expected;
    } cases[] = {
        {bytes.size(), DeviceReply::Framing::chunked, bytes.size()},
        {std::nullopt, DeviceReply::Framing::contentLength, bytes.size()},
        {std::nullopt, DeviceReply::Framing::chunked, 0},
    };
    for (const auto& c : cases) {
        offer(key.sign(bytes), c.feedLength);
        const DeviceReply reply = servePiecedArchive(bytes, 4, c.framing);
        driver->expectedLengths.clear();
        driver->received = 0;
        driver->extraction.clear();
        // The round before left its archive here. With it in place the build would be found as
        // downloaded already, and the Downloading step would not come.
        fs::remove_all(cachedBuild());
        const std::size_t before = driver->steps.size();
        started()->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(before + 2));
        driver->choice(UserUpdateChoice::install);
        ASSERT_TRUE(runUntilSteps(before + 3));
        ASSERT_TRUE(driver->last<RecordingDriver::Downloading>());
        ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return !driver->expectedLengths.empty(); }));
        EXPECT_EQ(driver->expectedLengths, std::vector<std::uint64_t>{c.expected}) << "told with the reply's head";
        std::uint64_t sent = 0;
        for (const auto& piece : reply.pieces) {
            // One gate is opened at a time and the loop runs until exactly that many bytes were
            // reported, so a lost or doubled report shows up at its own piece.
            piece.gate.open();
            sent += piece.bytes.size();
            ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return driver->received == sent; }))
                << "each piece is told as it arrives";
        }
        ASSERT_TRUE(runUntilSteps(before + 5));
        EXPECT_TRUE(driver->last<RecordingDriver::Ready>());
        EXPECT_EQ(driver->expectedLengths, std::vector<std::uint64_t>{c.expected});
        EXPECT_EQ(driver->received, bytes.size());
        std::ifstream cached(cachedBuild() / "archive", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cached), {}), bytes);
        ASSERT_FALSE(driver->extraction.empty());
        EXPECT_EQ(driver->extraction.back(), 1.0);
        // The round before also ended with a prepared version that no quit installed. From the
        // second round on, a single folder here means that the older one was cleared away.
        const auto staged = otherVersions();
        ASSERT_EQ(staged.size(), 1u) << "one staging folder, whatever came before";
        EXPECT_TRUE(fs::exists(staged[0] / "share" / "payload"));
        EXPECT_FALSE(updater->canCheckForUpdates());
        driver->choice(UserUpdateChoice::dismiss);
        ASSERT_TRUE(runUntilSteps(before + 6));
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
}

TEST_F(UpdateEngineTest, InstallAndRelaunchQuitsAndTheHelperSwapsInTheNewVersionOnceItsTrialConfirms)
{
    for (const bool relaunch : {true, false}) {
        const fs::path record = home.path() / "started";
        fs::remove(record);
        fs::remove_all(cachedBuild());
        quits = 0;
        // Each round is another run of the application, whose end hands over once.
        host.quitInstall = std::make_shared<QuitInstall>();
        // A failed ASSERT inside a helper method returns from that method alone. This wrapper
        // makes the test stop as well, instead of going on from a half-prepared state.
        ASSERT_NO_FATAL_FAILURE(prepareWhileTheApplicationRuns(
            record, relaunch ? UserUpdateChoice::install : UserUpdateChoice::dismiss));
        EXPECT_EQ(quits, relaunch ? 1u : 0u);
        EXPECT_TRUE(relaunch ? driver->last<RecordingDriver::Installing>() != nullptr
                             : driver->last<RecordingDriver::Dismissed>() != nullptr);

        // The application's quit path.
        updater->applicationWillTerminate();
        EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118");
        ASSERT_NO_FATAL_FAILURE(quitAndWaitForTheInstall());
        EXPECT_EQ(fs::exists(record), relaunch) << "only a relaunch starts the new version at once";
        if (!relaunch) {
            EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118") << "not tried yet";
            // Without a relaunch the helper leaves a record naming the build to try, with no start
            // counted. The link stays on 118 until a launch has used that record.
            EXPECT_EQ(TrialRecord::read(InstallRoot{.root = home.path() / "app"}),
                      (TrialRecord{.build = "119", .starts = 0}));
            ASSERT_EQ(launchTheRecordedTrial(), 0);
            EXPECT_TRUE(fs::exists(record)) << "the next launch tried it";
        }
        EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/119");

        // The next launch tells what happened, once.
        driver->steps.clear();
        updater = started();
        // The loop has not been run since started(), so the result of the installation is told
        // from within start().
        ASSERT_EQ(driver->steps.size(), 1u);
        const auto* installed = driver->last<RecordingDriver::Installed>();
        ASSERT_TRUE(installed);
        EXPECT_EQ(installed->relaunched, relaunch);
        EXPECT_FALSE(fs::exists(cachedBuild())) << "the installed build's download is gone";
        answer(driver->acknowledge);
        EXPECT_TRUE(updater->canCheckForUpdates());
        updater = started();
        EXPECT_EQ(driver->steps.size(), 2u) << "acknowledged, dismissed, and nothing more";

        // Back to the old version for the next round.
        fs::remove(home.path() / "app" / "current");
        fs::create_directory_symlink("versions/118", home.path() / "app" / "current");
        // The next round installs the same build number, so its folder has to be gone again.
        fs::remove_all(home.path() / "app" / "versions" / "119");
    }
}

TEST_F(UpdateEngineTest, AnUpdateInstallsIntoTheUsersInstallationAndRelaunchesIt)
{
    const tovrin::testing::UserInstallation installation(home.path());
    ASSERT_EQ(installation.run({}, home.path() / "install.log", {}), 0) << tovrin::testing::logTail(home.path() / "install.log");
    // Started from the menu entry or from the command, the program runs from the installation.
    for (const auto& started : {installation.launcher(), installation.command()}) {
        const auto configuration = UpdateConfiguration::read(bundle::Bundle::main(), started);
        ASSERT_TRUE(configuration) << started << ": " << configuration.error();
        EXPECT_EQ(configuration->installRoot.root, installation.root());
    }
    // As the application finds them: the helper beside its program, the relaunch the same program
    // in the new version.
    executable = fs::canonical(installation.launcher());
    host.installHelper = executable.parent_path() / "tovrin-update-install";
    host.relaunchPath = "tovrin";
    const fs::path runtime = home.path() / "runtime";
    fs::create_directories(runtime);
    // The XDG rules ask for a runtime folder that its owner alone can use.
    fs::permissions(runtime, fs::perms::owner_all);
    tovrin::testing::ScopedEnvironment session;
    session.set("XDG_RUNTIME_DIR", runtime.string());
    // The offscreen platform lets a Qt program start on a machine without a display.
    session.set("QT_QPA_PLATFORM", "offscreen");
    const fs::path record = home.path() / "started";
    // The third argument replaces the short script of the other tests with a program that stays
    // up, so that its process can still be found and ended below.
    ASSERT_NO_FATAL_FAILURE(prepareWhileTheApplicationRuns(record, UserUpdateChoice::install, runningApplication(record)));
    EXPECT_EQ(quits, 1u);
    updater->applicationWillTerminate();
    application->stop();
    // The helper writes the result before it relaunches, and ends once the relaunch confirmed.
    const fs::path marker = installation.root() / "update-result.json";
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return fs::exists(marker); }, tovrin::testing::hangGuard));
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return installHelpersOf(installation.root()).empty(); }));
    EXPECT_EQ(fs::read_symlink(installation.root() / "current"), "versions/119");
    EXPECT_TRUE(fs::exists(installation.root() / "versions" / "1")) << "the version before stays";
    EXPECT_EQ(fs::canonical(installation.command()), fs::canonical(installation.root() / "versions" / "119" / "tovrin"));
    const auto result = InstallMarker::take(InstallRoot{.root = installation.root()});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->relaunched);
    EXPECT_EQ(result->failure, "") << "kept once the relaunched version confirmed";
    // It runs on after the helper; it is ended here.
    const pid_t relaunched = pid_t(std::stol(tovrin::testing::fileContents(record)));
    EXPECT_EQ(::kill(relaunched, SIGTERM), 0);
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return tovrin::testing::processEnded(relaunched); }));
}

TEST_F(UpdateEngineTest, RefusedArchivesAreRemovedAndTheRunningVersionStaysUntouched)
{
    const std::string bytes = archiveBytes(100'000);
    std::string tampered = bytes;
    // One bit changes and the size stays the same, so the length check cannot notice it and the
    // signature has to.
    tampered[5000] ^= 0x20;
    auto signature = *decodeStrictBase64(key.sign(bytes));
    // An Ed25519 signature has 64 bytes. Dropping one leaves 63 that still make valid base64, so
    // the refusal concerns its size and not its encoding.
    signature.pop_back();
    const std::string shortSignature = tovrin::testing::UpdateSigningKey::base64(signature);
    const tovrin::testing::UpdateSigningKey otherKey;
    const std::string improperlySigned = "The update is improperly signed and could not be validated.";
    const std::string damaged = "The update is damaged.";
    // When the feed announces 100,000 bytes, an archive of 60,000 or 100,004 is called damaged,
    // whatever its signature. Without an announced length the same cut archive is caught by the
    // signature, and the user reads the other text.
    const struct {
        std::string name;
        std::string served;
        std::string signature;
        std::optional<std::uint64_t> feedLength;
        std::string description;
    } cases[] = {
        {"tampered", tampered, key.sign(bytes), bytes.size(), improperlySigned},
        {"truncated, unannounced", bytes.substr(0, 60'000), key.sign(bytes), std::nullopt, improperlySigned},
        {"shorter than announced", bytes.substr(0, 60'000), key.sign(bytes), bytes.size(), damaged},
        {"longer than announced", bytes + "more", key.sign(bytes), bytes.size(), damaged},
        {"another key", bytes, otherKey.sign(bytes), bytes.size(), improperlySigned},
        {"63-byte signature", bytes, shortSignature, bytes.size(), improperlySigned},
    };
    for (const auto& c : cases) {
        offer(c.signature, c.feedLength);
        serveArchive(c.served);
        download();
        const auto* error = driver->last<RecordingDriver::Error>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->description, c.description) << c.name;
        EXPECT_FALSE(fs::exists(cachedBuild())) << c.name;
        answer(driver->acknowledge);
        EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
    }
    EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118");
    // The iterator lists hidden entries too, so a leftover `.staging-` folder would make this 2.
    EXPECT_EQ(std::vector(fs::directory_iterator(home.path() / "app" / "versions"), fs::directory_iterator()).size(), 1u);
}

TEST_F(UpdateEngineTest, ACancelledDownloadLeavesNoFiles)
{
    offer(key.sign("x"), std::nullopt);
    device.onPath("/a.tar", [](const tovrin::testing::ReceivedRequest&) {
        DeviceReply reply;
        // The reply announces a million bytes but sends none, so the download stays open until the
        // test cancels it.
        reply.announcedLength = 1'000'000;
        return reply;
    });
    started()->checkForUpdates();
    ASSERT_TRUE(runUntilSteps(2));
    driver->choice(UserUpdateChoice::install);
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return !driver->expectedLengths.empty(); }));
    EXPECT_TRUE(fs::exists(cachedBuild() / "archive.partial"));
    EXPECT_FALSE(fs::exists(cachedBuild() / "archive")) << "only a complete download takes the archive's name";
    answer(driver->cancel);
    EXPECT_TRUE(driver->last<RecordingDriver::Dismissed>());
    // The files may go a little later than the Dismissed step comes, so their removal is waited
    // for and not checked at once.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return !fs::exists(cachedBuild()); }));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(UpdateEngineTest, AFailedInstallationIsReportedAtTheNextLaunchWithWhatMayHelp)
{
    const InstallRoot root{.root = home.path() / "app"};
    const struct {
        std::string advice;
        std::string suggestion;
    } cases[] = {
        {"A later update may fix this.", "A later update may fix this."},
        // An earlier helper gave none.
        {"", "Please try again later."},
    };
    for (const auto& c : cases) {
        // The archive of the failed build is not kept for another try.
        fs::create_directories(cachedBuild());
        std::ofstream(cachedBuild() / "archive") << "archive";
        // The marker is written here in place of a helper that failed; start() reads it and
        // reports the failure before the loop has run.
        InstallMarker{.build = "119", .relaunched = false, .failure = "The update could not be installed.", .advice = c.advice}
            .write(root);
        driver->steps.clear();
        started();
        const auto* error = driver->last<RecordingDriver::Error>();
        ASSERT_TRUE(error) << c.advice;
        EXPECT_EQ(error->description, "The update could not be installed.");
        EXPECT_EQ(error->recoverySuggestion, c.suggestion);
        EXPECT_FALSE(fs::exists(cachedBuild())) << c.advice;
        EXPECT_FALSE(updater->canCheckForUpdates());
        answer(driver->acknowledge);
        EXPECT_TRUE(updater->canCheckForUpdates());
        // The result has been used up, so a further launch would have nothing to report.
        EXPECT_EQ(InstallMarker::take(root), std::nullopt);
    }
}

TEST_F(UpdateEngineTest, ADownloadWhoseInstallationNeverRanIsOfferedAsDownloaded)
{
    const std::string bytes = updateArchive(home.path(), home.path() / "started");
    offer(key.sign(bytes), bytes.size());
    serveArchive(bytes);
    download();
    ASSERT_TRUE(runUntilSteps(5));
    driver->choice(UserUpdateChoice::dismiss);  // "Install on Quit"
    ASSERT_TRUE(runUntilSteps(6));
    // The application is killed: its quit path never runs.
    updater.reset();
    tovrin::testing::runUntilIdle(loop);
    EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118");

    driver->steps.clear();
    started()->checkForUpdates();
    ASSERT_NO_FATAL_FAILURE(installTheDownloadedBuild());
    std::size_t archiveRequests = 0;
    for (const auto& request : device.received())
        archiveRequests += request.target == "/a.tar";
    // Both runs together asked for the archive once, so the second one installed from the cache.
    EXPECT_EQ(archiveRequests, 1u);
}

// `work` in a process of its own, which is SIGKILLed as a crash, an OOM kill or a power cut ends
// the application: when this ends, or with the test's process.
class KilledProcess {
public:
    // The child works on its own copies of the loop, the driver and the updater. What it does
    // reaches the test through the disk and the device, and not through the fixture's members.
    explicit KilledProcess(const std::function<void()>& work) : pid_(::fork())
    {
        // In the child, the kernel is first asked to kill it when its parent dies. Should `work`
        // return, _exit ends the process without running destructors or exit handlers, so the
        // child does not clean up things the test still uses.
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            work();
            ::_exit(0);
        }
    }
    ~KilledProcess()
    {
        // Waiting after the kill means that the process is gone when the destructor returns and
        // can no longer write to the cache. A failed fork leaves -1 here; passing that to kill
        // would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and wait for the same process id a second time, when it may already belong
    // to another process.
    KilledProcess(const KilledProcess&) = delete;
    KilledProcess& operator=(const KilledProcess&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_;
};

// Whether a file in `folder` holds `size` bytes.
bool holdsAFileOf(const fs::path& folder, std::uintmax_t size)
{
    // The folder may not exist yet while the other process is still making it. The error code
    // turns that into an empty listing, so the answer is false and the caller can ask again.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && entry.file_size(error) == size)
            return true;
    return false;
}

TEST_F(UpdateEngineTest, ADownloadCutByAKillIsNeitherOfferedAsDownloadedNorCalledBadlySigned)
{
    const std::string bytes = updateArchive(home.path(), home.path() / "started");
    offer(key.sign(bytes), bytes.size());
    // One cut comes in the middle, the other a single byte before the end, where the file is
    // closest to passing for a whole archive.
    for (const std::size_t written : {bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(written);
        // The device holds back the rest, so the download is cut just where the test chose.
        DeviceReply reply;
        reply.framing = DeviceReply::Framing::contentLength;
        reply.pieces = {{.bytes = bytes.substr(0, written), .gate = {}}, {.bytes = bytes.substr(written), .gate = {}}};
        // The first gate is open before the download begins, and the second stays shut for the
        // whole round, so the file on disk stops at exactly `written` bytes.
        reply.pieces.front().gate.open();
        device.onPath("/a.tar", [reply](const tovrin::testing::ReceivedRequest&) { return reply; });
        {
            // startDownload() needs a driver without steps or lengths. The child gets a copy of
            // this one, which stays empty in the test's own process.
            driver = std::make_shared<RecordingDriver>();
            const KilledProcess application([&] {
                startDownload();
                loop.run();
            });
            ASSERT_TRUE(application.started());
            // The file's size is the sign that the cut point was reached. Leaving this block then
            // kills the child.
            ASSERT_TRUE(tovrin::testing::waitForService([&] { return holdsAFileOf(cachedBuild(), written); }));
        }
        serveArchive(bytes);
        driver = std::make_shared<RecordingDriver>();
        started();
        EXPECT_TRUE(tovrin::testing::waitForService([&] { return !fs::exists(cachedBuild()); }))
            << "the start removes what the cut download left";
        updater->checkForUpdates();
        ASSERT_TRUE(runUntilSteps(2));
        const auto* found = driver->last<RecordingDriver::Found>();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->state.stage, UpdateStage::notDownloaded);
        driver->choice(UserUpdateChoice::install);
        ASSERT_TRUE(runUntilSteps(5));
        EXPECT_TRUE(driver->last<RecordingDriver::Ready>()) << "downloaded afresh and verified";
        updater.reset();
        tovrin::testing::runUntilIdle(loop);
        // The prepared version and its archive are removed by hand, so that the next round begins
        // with neither.
        for (const auto& other : otherVersions())
            fs::remove_all(other);
        fs::remove_all(cachedBuild());
    }
}

TEST_F(UpdateEngineTest, AnArchiveIsInstalledOnlyAsTheRunnableBuildItSaysItIs)
{
    // Builds 100 and 118 are offered under higher numbers, so the feed passes and the number
    // inside the archive has to stop them, as it is not above 118. Build 120 is above it but
    // differs from the 119 that was offered. The last two are refused although their number is
    // right.
    const struct {
        std::string name;
        std::optional<std::string> archiveBuild;
        std::string offeredAs;
        std::string description;
        std::optional<int> applicationMode = 0755;
    } cases[] = {
        {"an old build offered as a new one", "100", "999", "This update is not newer than the version you have."},
        {"the running build offered as a new one", "118", "119", "This update is not newer than the version you have."},
        {"another new build", "120", "119", "This update is not the version it was offered as."},
        {"an archive that does not say", std::nullopt, "119", "The update could not be prepared."},
        {"an archive without the application", "119", "119", "The update could not be prepared.", std::nullopt},
        {"an application without its run bit", "119", "119", "The update could not be prepared.", 0644},
    };
    for (const auto& c : cases) {
        const std::string bytes = updateArchive(home.path(), home.path() / "started", c.archiveBuild, c.applicationMode);
        offer(key.sign(bytes), bytes.size(), c.offeredAs);
        serveArchive(bytes);
        driver->steps.clear();
        download();
        // The archives are correctly signed, so the refusal comes one step after Extracting and
        // not in place of it.
        ASSERT_TRUE(runUntilSteps(5)) << c.name;
        const auto* error = driver->last<RecordingDriver::Error>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->description, c.description) << c.name;
        EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118") << c.name;
        EXPECT_TRUE(otherVersions().empty()) << c.name;
        EXPECT_FALSE(fs::exists(cachedBuild(c.offeredAs))) << c.name << ": not offered again as downloaded";
        answer(driver->acknowledge);
        EXPECT_TRUE(updater->canCheckForUpdates()) << c.name;
    }
}

TEST_F(UpdateEngineTest, AQuitRightAfterChoosingThePreparedBuildAgainInstallsIt)
{
    ASSERT_NO_FATAL_FAILURE(findThePreparedBuildAgain());

    // The quit comes before the engine takes the choice, and the loop runs on while the
    // application shuts down.
    driver->choice(UserUpdateChoice::install);
    updater->applicationWillTerminate();
    // This delivers the choice that was still waiting when the quit came. It must not start a new
    // preparation, which the step count below confirms.
    tovrin::testing::runUntilIdle(loop);
    ASSERT_NO_FATAL_FAILURE(quitAndWaitForTheInstall());
    // The quit came first: the version is tried at the next launch.
    EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118");
    ASSERT_EQ(launchTheRecordedTrial(), 0);
    EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/119");
    const auto result = InstallMarker::take(InstallRoot{.root = home.path() / "app"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failure, "");
    EXPECT_EQ(driver->steps.size(), 8u) << "nothing is prepared once a version is handed over";
    EXPECT_FALSE(updater->canCheckForUpdates());
}

TEST_F(UpdateEngineTest, AQuitWhileTheSameBuildIsPreparedAgainHandsNothingOver)
{
    ASSERT_NO_FATAL_FAILURE(findThePreparedBuildAgain());

    // The earlier folder is given up once the new extraction starts; the user quits then.
    driver->choice(UserUpdateChoice::install);
    // runToStep() is needed here: runUntilSteps() could let later handlers run, and the extraction
    // might be finished before the quit.
    ASSERT_TRUE(runToStep(9));
    ASSERT_TRUE(driver->last<RecordingDriver::Extracting>());
    updater->applicationWillTerminate();
    // The helpers are collected and ended before the expectation, so that a failure does not leave
    // one behind waiting for the application.
    const auto helpers = installHelpersOf(home.path() / "app");
    for (const pid_t helper : helpers)
        ::kill(helper, SIGTERM);
    EXPECT_TRUE(helpers.empty()) << "a version that is still being extracted is never handed over";

    application->stop();
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return otherVersions().empty(); }))
        << "neither the earlier staging folder nor the one being extracted is left";
    tovrin::testing::runUntilIdle(loop);
    EXPECT_EQ(driver->steps.size(), 9u) << "the quit ended the update";
    EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118");
}

// Holds an extraction once it has written its first block, as a slow disk would, until released,
// and notes whether the extraction went on to its end.
class ExtractionHold {
public:
    // A test that ends early would otherwise leave the extraction waiting for a release that no
    // longer comes.
    ~ExtractionHold() { release(); }

    ExtractionObserver observer() const
    {
        // The shared state is captured instead of `this`, so a call that arrives late still finds
        // the mutex and the flags after the hold itself is gone.
        return [state = state_](double fraction) {
            std::unique_lock lock(state->mutex);
            // This is noted before the early return below, because the last report comes in one of
            // the later calls. Once set it stays set.
            state->ranToItsEnd = state->ranToItsEnd || fraction >= 1.0;
            // The exchange gives back the old value: the first call gets false and goes on to
            // wait, and later calls get true and return at once.
            if (std::exchange(state->held, true))
                return;
            state->changed.notify_all();
            // Waiting gives up the mutex, so held() and release() can take it in the meantime.
            // Because of the condition, a release that came before the wait is not missed.
            state->changed.wait(lock, [&] { return state->released; });
        };
    }

    bool held() const { return read(&State::held); }
    bool ranToItsEnd() const { return read(&State::ranToItsEnd); }

    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        bool ranToItsEnd = false;
    };

    // The flag is chosen by a pointer to member, so both questions go through the same lock; the
    // extraction may be writing the flags at that moment.
    bool read(bool State::*flag) const
    {
        std::lock_guard lock(state_->mutex);
        return (*state_).*flag;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(UpdateEngineTest, AQuitWhileExtractingStopsTheExtractionAndLeavesNoFolder)
{
    ExtractionHold hold;
    // This must be set before download(), which hands it to the updater it makes.
    whileExtracting = hold.observer();
    const std::string bytes = updateArchive(home.path(), home.path() / "started");
    offer(key.sign(bytes), bytes.size());
    serveArchive(bytes);
    download();
    ASSERT_TRUE(driver->last<RecordingDriver::Extracting>());
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return hold.held(); }));
    ASSERT_EQ(otherVersions().size(), 1u) << "the extraction has begun to write its folder";

    // The loop stops with the quit: nothing after it may count on another turn.
    updater->applicationWillTerminate();
    hold.release();
    // Either outcome ends the wait, so if the extraction runs on, the next line says so and no
    // time limit has to run out. The wait does not take the loop, which is meant to stand still
    // from the quit on.
    ASSERT_TRUE(tovrin::testing::waitForService([&] { return otherVersions().empty() || hold.ranToItsEnd(); }));
    EXPECT_FALSE(hold.ranToItsEnd()) << "the extraction stopped where it was";
    EXPECT_TRUE(otherVersions().empty()) << "its folder is gone";
    EXPECT_EQ(fs::read_symlink(home.path() / "app" / "current"), "versions/118");
    EXPECT_TRUE(fs::exists(cachedBuild() / "archive")) << "the verified archive stays for the next try";
}

TEST_F(UpdateEngineTest, AStartRemovesTheStagingFoldersAnEarlierRunLeft)
{
    const fs::path versions = home.path() / "app" / "versions";
    const std::vector<fs::path> left{versions / ".staging-119-Ab12Cd", versions / ".staging-120-Ef34Gh"};
    for (const fs::path& folder : left) {
        fs::create_directories(folder / "share");
        std::ofstream(folder / "share" / "payload") << archiveBytes(1000);
    }
    // A finished version that is not the current one lies next to the staging folders, so the
    // cleaning has to tell them apart.
    fs::create_directories(versions / "117");
    {
        // Another writer of the installation, a helper or scripts/install, may still use them.
        const auto other = InstallLock::wait(InstallRoot{.root = home.path() / "app"});
        const std::string bytes = updateArchive(home.path(), home.path() / "started");
        offer(key.sign(bytes), bytes.size());
        serveArchive(bytes);
        // Prepared on the queue after the start's cleaning, and cleaning for itself.
        download();
        ASSERT_TRUE(runUntilSteps(5));
        ASSERT_TRUE(driver->last<RecordingDriver::Ready>());
        // By the time of Ready both the start's cleaning and the preparation's own have had their
        // turn. The folders are still there because of the lock and not for lack of time.
        EXPECT_TRUE(fs::exists(left[0]) && fs::exists(left[1]));
    }
    // The lock was given up at the end of the block, so the next start finds the installation free
    // and can clean it.
    updater.reset();
    tovrin::testing::runUntilIdle(loop);
    driver->steps.clear();
    started();
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return !fs::exists(left[0]) && !fs::exists(left[1]); }));
    EXPECT_TRUE(fs::exists(versions / "117")) << "versions stay";
    EXPECT_TRUE(fs::exists(versions / "118" / "tovrin"));
    EXPECT_TRUE(driver->steps.empty());
}

TEST_F(UpdateEngineTest, AFailedWriteEndsTheDownloadAndRemovesThePartialFile)
{
    const std::string bytes = archiveBytes(300'000);
    offer(key.sign(bytes), bytes.size());
    serveArchive(bytes);
    {
        // The disk fills up 100 kB into the download.
        const tovrin::testing::FileSizeLimit limit(100'000);
        // The archive has 300,000 bytes, so its write fails partway. The limit ends with this
        // block and does not affect the checks that follow.
        download();
    }
    const auto* error = driver->last<RecordingDriver::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "The update could not be saved.");
    EXPECT_FALSE(fs::exists(cachedBuild()));
}

TEST_F(UpdateEngineTest, AFailedWriteWhilePreparingKeepsTheVerifiedArchiveForTheNextTry)
{
    const std::string bytes = updateArchive(home.path(), home.path() / "started");
    offer(key.sign(bytes), bytes.size());
    serveArchive(bytes);
    // An earlier try downloaded it.
    fs::create_directories(cachedBuild());
    // These are the bytes the feed's signature was made for, put in place before the updater
    // starts, so the build is found as downloaded already.
    std::ofstream(cachedBuild() / "archive", std::ios::binary) << bytes;
    {
        // The archive's 300 kB payload cannot be written.
        const tovrin::testing::FileSizeLimit limit(100'000);
        // The cached archive makes Extracting the third step, so the fourth, where download()
        // stops, is already the failure.
        download();
    }
    const auto* error = driver->last<RecordingDriver::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "The update could not be prepared.");
    EXPECT_EQ(error->recoverySuggestion, "Please try again later.");
    std::ifstream cached(cachedBuild() / "archive", std::ios::binary);
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both texts, 300 kB
    // each, on a failure.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(cached), {}) == bytes) << "the verified archive is kept";
    EXPECT_TRUE(otherVersions().empty()) << "no half-written version is left";
    answer(driver->acknowledge);

    // The next try prepares it without downloading it again.
    driver->steps.clear();
    // installTheDownloadedBuild() counts from an empty list, hence the clearing above. The check
    // itself goes to the same updater, which must be ready again once the error was acknowledged.
    updater->checkForUpdates();
    ASSERT_NO_FATAL_FAILURE(installTheDownloadedBuild());
    EXPECT_EQ(otherVersions().size(), 1u);
    // The device's list covers both tries, so neither of them asked for the archive.
    for (const auto& request : device.received())
        EXPECT_NE(request.target, "/a.tar");
}

TEST_F(UpdateEngineTest, ADownloadOverASlowLinkTakesAsLongAsTheArchiveKeepsArriving)
{
    const std::string bytes = updateArchive(home.path(), home.path() / "started");
    offer(key.sign(bytes), bytes.size());
    // A piece every 50 s: more than three minutes for the whole archive.
    const DeviceReply reply = servePiecedArchive(bytes, 4);
    ASSERT_NO_FATAL_FAILURE(startDownload());
    std::uint64_t sent = 0;
    for (const auto& piece : reply.pieces) {
        // The time passes before the gate opens, so it counts as silence. Four such gaps make 200
        // seconds in all, while each stays below the 60 that would end the download.
        clock.advance(std::chrono::seconds(50));
        ASSERT_TRUE(driver->last<RecordingDriver::Downloading>()) << "ended after " << sent << " bytes";
        piece.gate.open();
        sent += piece.bytes.size();
        ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return driver->received == sent; }));
    }
    ASSERT_TRUE(runUntilSteps(5));
    EXPECT_TRUE(driver->last<RecordingDriver::Ready>());
    const auto staged = otherVersions();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_TRUE(fs::exists(staged[0] / "share" / "payload"));
}

TEST_F(UpdateEngineTest, ADownloadThatStopsArrivingFailsAfterAMinuteOfSilence)
{
    const std::string bytes = archiveBytes(300'000);
    offer(key.sign(bytes), bytes.size());
    // The first half comes after 50 s, the second never.
    const DeviceReply reply = servePiecedArchive(bytes, 2);
    ASSERT_NO_FATAL_FAILURE(startDownload());
    clock.advance(std::chrono::seconds(50));
    reply.pieces[0].gate.open();
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return driver->received == reply.pieces[0].bytes.size(); }));
    // The first 50 seconds no longer count once a piece has come. With these 59 the download is
    // 109 seconds old and still running, so the minute is measured from the last bytes and not
    // from the start.
    clock.advance(std::chrono::seconds(59));
    ASSERT_TRUE(driver->last<RecordingDriver::Downloading>()) << "ended before a minute without bytes";
    EXPECT_TRUE(fs::exists(cachedBuild() / "archive.partial"));
    // This is the sixtieth second since the last bytes, and the error it causes is the fourth
    // step, after Checking, Found and Downloading.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(runUntilSteps(4));
    const auto* error = driver->last<RecordingDriver::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "The update could not be downloaded.");
    EXPECT_EQ(error->recoverySuggestion, "Please check your network connection and try again later.");
    EXPECT_FALSE(fs::exists(cachedBuild()));
}

}
}
