#include "platform/updates/InstallHelper.h"

#include "platform/updates/BuildManifest.h"
#include "platform/updates/BuildNumber.h"
#include "platform/updates/InstallLockWithin.h"
#include "platform/updates/InstallMarker.h"
#include "platform/updates/StartCount.h"
#include "platform/updates/StartedProgram.h"
#include "platform/updates/TrialRecord.h"
#include "platform/updates/VersionSwap.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

const std::string notInstalled = "The update could not be installed.";
const std::string tryAgain = "Please try again later.";
// Trying the same version again would not help.
const std::string didNotStart = "The new version did not start on this computer, so Tovrin kept the version you have. "
                                "A later update may fix this.";
// What the next launch reads when this process is ended before it could say anything else.
const std::string interrupted = "Its installation was interrupted, so Tovrin kept the version you have. "
                                "Please try again later.";
const std::string anotherWriter = "Another installation of Tovrin did not finish. Please try again later.";

void write(const InstallRoot& root, const InstallMarker& marker)
{
    try {
        marker.write(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: cannot write the result: %s\n", error.what());
    }
}

// A marker that says nothing is left once nothing happened that the user needs to hear of.
void discardMarker(const InstallRoot& root)
{
    InstallMarker::take(root);
}

// A trial, or the count of the starts of the version made current.
template <typename Record>
void record(const InstallRoot& root, const Record& kept)
{
    try {
        kept.write(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: cannot keep a record: %s\n", error.what());
    }
}

// Starts `executable` in place of this process; answers only when it cannot.
int startInstead(const fs::path& executable, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    std::fprintf(stderr, "tovrin-update-install: cannot relaunch %s: %s\n", executable.c_str(), std::strerror(errno));
    return 1;
}

// What a start of the version on trial ends with.
enum class TrialEnd { confirmed, metRunningTovrin, failed };

TrialEnd runTrial(const fs::path& executable, const std::vector<std::string>& arguments, const InstallSeams& seams)
{
    AnswerPipe pipe;
    std::vector<std::string> command{executable.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    StartedProgram trial(command, StartedProgram::Lifetime::outlivesStarter,
                         {.handedOver = pipe.writing(),
                          .environment = {std::string(trialVariable) + "=" + std::to_string(answerDescriptor)}});
    pipe.closeWriting();
    seams.reached(InstallStep::relaunching);
    const auto answer = pipe.firstAnswer(trial, seams.trialLimit);
    if (answer == trialConfirmed) {
        trial.letGo();
        return TrialEnd::confirmed;
    }
    if (answer == trialMetRunningTovrin)
        return TrialEnd::metRunningTovrin;
    std::fprintf(stderr, "tovrin-update-install: %s did not confirm its start\n", executable.c_str());
    // One that hangs or has no tray icon is ended here, as it goes.
    return TrialEnd::failed;
}

// Gives the checked versions/<build> its trial, the installation's lock held: `current` names
// the version before until the version confirms, and the record counts the unconfirmed start
// should this process be ended meanwhile.
int tryVersion(const InstallRoot& root, const std::string& build, const fs::path& relaunch,
               const std::vector<std::string>& arguments, bool relaunched, const InstallSeams& seams)
{
    const fs::path version = root.versions() / build;
    std::error_code error;
    const fs::path previous = fs::read_symlink(root.current(), error);
    const auto failed = [&](const std::string& advice) {
        TrialRecord::remove(root);
        std::error_code ignored;
        fs::remove_all(version, ignored);
        write(root, {.build = build, .relaunched = false, .failure = notInstalled, .advice = advice});
        return startInstead(root.current() / relaunch, arguments);
    };
    record(root, TrialRecord{.build = build, .starts = 1});
    // For the version on trial to tell; a failure replaces it for the version before.
    write(root, {.build = build, .relaunched = relaunched, .failure = "", .advice = ""});
    switch (runTrial(version / relaunch, arguments, seams)) {
    case TrialEnd::confirmed:
        break;
    case TrialEnd::metRunningTovrin:
        // The user started Tovrin meanwhile, and it runs on: the version is tried at the next launch.
        record(root, TrialRecord{.build = build, .starts = 0});
        discardMarker(root);
        return 0;
    case TrialEnd::failed:
        return failed(didNotStart);
    }
    // The version before stays, for the launches to go back to should the new one stop starting;
    // counted from before the swap, so that no kill leaves the new version current uncounted.
    if (!previous.empty())
        record(root, StartCount{.build = build, .before = previous.filename().string()});
    try {
        makeCurrent(root, build, [&] { seams.reached(InstallStep::linkMade); });
    } catch (const fs::filesystem_error& failure) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", failure.what());
        return failed(tryAgain);
    }
    seams.reached(InstallStep::currentMoved);
    TrialRecord::remove(root);
    removeVersionsBut(root, {build, previous.filename().string()});
    return 0;
}

// Whether `current` names a version at least as new as `build`: one that a reinstall put there.
bool currentIsAtLeast(const InstallRoot& root, const std::string& build)
{
    const auto current = manifestBuild(root.current());
    const auto wanted = parseBuildNumber(build);
    return current && wanted && *current >= *wanted;
}

}

std::string_view installStepName(InstallStep step)
{
    switch (step) {
    case InstallStep::locked: return "locked";
    case InstallStep::versionPlaced: return "version-placed";
    case InstallStep::checking: return "checking";
    case InstallStep::checked: return "checked";
    case InstallStep::relaunching: return "relaunching";
    case InstallStep::linkMade: return "link-made";
    case InstallStep::currentMoved: return "current-moved";
    }
    return "";
}

bool waitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const int descriptor = int(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0)
        return errno == ESRCH;
    pollfd waiting{.fd = descriptor, .events = POLLIN, .revents = 0};
    int ready = 0;
    do
        ready = ::poll(&waiting, 1, int(limit.count()));
    while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    return ready > 0;
}

int installAndRelaunch(const InstallRoot& root, const fs::path& staging, const std::string& build, pid_t application,
                       const std::optional<fs::path>& relaunch, const InstallSeams& seams)
{
    const fs::path version = root.versions() / build;
    // Written first, so that a kill at any step leaves it: each later outcome replaces it.
    write(root, {.build = build, .relaunched = false, .failure = notInstalled, .advice = interrupted});
    // `current` names the version that ran when this is called: it is started again when asked to.
    const auto failed = [&](const std::string& advice) {
        // Nobody else will use the folder: the application let go of it when it started the helper.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        write(root, {.build = build, .relaunched = false, .failure = notInstalled, .advice = advice});
        return relaunch ? startInstead(root.current() / *relaunch, {}) : 1;
    };
    if (!seams.waitForExit(application, installQuitLimit)) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        write(root, {.build = build, .relaunched = false,
                     .failure = "Tovrin did not quit, so the update was not installed.", .advice = tryAgain});
        return relaunch ? startInstead(root.current() / *relaunch, {}) : 1;
    }
    const auto lock = installLockWithin(root, seams.lockLimit);
    if (!lock) {
        std::fprintf(stderr, "tovrin-update-install: another writer holds %s\n", root.lockFile().c_str());
        return failed(anotherWriter);
    }
    seams.reached(InstallStep::locked);
    std::error_code missing;
    if (!fs::exists(staging, missing) && currentIsAtLeast(root, build)) {
        // A reinstall of this build or a newer one removed what was staged: nothing failed.
        discardMarker(root);
        return relaunch ? startInstead(root.current() / *relaunch, {}) : 0;
    }
    // Only a folder that says it is this build, and that can be started, is moved in: what the
    // helper was handed may have lost files since.
    const auto manifest = manifestBuild(staging);
    if (!manifest || manifest != parseBuildNumber(build)) {
        std::fprintf(stderr, "tovrin-update-install: %s does not hold build %s\n", staging.c_str(), build.c_str());
        return failed(tryAgain);
    }
    if (!holdsRunnableExecutable(staging)) {
        std::fprintf(stderr, "tovrin-update-install: %s is missing or cannot be run\n",
                     (staging / executableName).c_str());
        return failed(tryAgain);
    }
    try {
        placeVersion(root, staging, build);
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        return failed(tryAgain);
    }
    seams.reached(InstallStep::versionPlaced);
    // Only a version seen to start is tried on the display: a run bit says little, and a version
    // missing a library, one that crashes as it starts or one that cannot load its panel would
    // start nothing.
    if (!seams.check(version / executableName, [&] { seams.reached(InstallStep::checking); })) {
        std::error_code ignored;
        fs::remove_all(version, ignored);
        return failed(didNotStart);
    }
    seams.reached(InstallStep::checked);
    if (relaunch)
        return tryVersion(root, build, *relaunch, {}, true, seams);
    // Quit, nothing is started now: the next launch tries it.
    record(root, TrialRecord{.build = build, .starts = 0});
    discardMarker(root);
    return 0;
}

int tryRecordedVersion(const InstallRoot& root, const fs::path& relaunch, const std::vector<std::string>& arguments,
                       const InstallSeams& seams)
{
    const auto lock = installLockWithin(root, seams.lockLimit);
    const auto trial = lock ? TrialRecord::read(root) : std::nullopt;
    if (!trial || trial->starts > 0 || !fs::exists(root.versions() / trial->build / relaunch))
        return startInstead(root.current() / relaunch, arguments);
    return tryVersion(root, trial->build, relaunch, arguments, false, seams);
}

}
