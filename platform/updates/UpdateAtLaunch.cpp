#include "platform/updates/UpdateAtLaunch.h"

#include "platform/updates/BuildManifest.h"
#include "platform/updates/InstallHelper.h"
#include "platform/updates/InstallLockWithin.h"
#include "platform/updates/InstallMarker.h"
#include "platform/updates/StartCount.h"
#include "platform/updates/TrialRecord.h"
#include "platform/updates/VersionSwap.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

// A launch waits this long for a writer of the installation: an update's wait for the lock, its
// check and its trial.
constexpr auto updateWaitLimit = installLockLimit + launchCheckLimit + trialLimit;

// The installation whose versions/ holds the folder of `executable`, current or not.
std::optional<InstallRoot> installationHolding(const fs::path& executable)
{
    const fs::path versions = executable.parent_path().parent_path();
    if (versions.filename() != "versions")
        return std::nullopt;
    InstallRoot root{.root = versions.parent_path()};
    std::error_code error;
    if (!fs::is_symlink(root.current(), error))
        return std::nullopt;
    return root;
}

// The install helper that a version holds beside its executable.
fs::path installHelper(const fs::path& executable)
{
    return executable.parent_path() / "tovrin-update-install";
}

void exec(const fs::path& program, std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "tovrin: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
}

void tell(const InstallRoot& root, const InstallMarker& marker)
{
    try {
        marker.write(root);
    } catch (const fs::filesystem_error& failure) {
        std::fprintf(stderr, "tovrin: cannot write the update's result: %s\n", failure.what());
    }
}

// Ends the trial of a version that will not be tried: it goes unless something still runs from
// it, and the user hears why at this launch.
void giveUpTrial(const InstallRoot& root, const std::string& build, const std::string& advice)
{
    TrialRecord::remove(root);
    std::error_code ignored;
    if (!runningVersions(root).contains(build))
        fs::remove_all(root.versions() / build, ignored);
    tell(root, {.build = build, .relaunched = false, .failure = "The update could not be installed.", .advice = advice});
}

// Gives up the record of a trial that no longer has anything to try. Answers whether a trial is
// still to be given, by the install helper beside `executable`.
bool settleRecord(const InstallRoot& root, const TrialRecord& trial, const fs::path& executable)
{
    const fs::path version = root.versions() / trial.build;
    std::error_code error;
    // A reinstall removed it, or its trial confirmed just before its watcher was ended.
    if (!fs::exists(version, error) || fs::equivalent(root.current(), version, error)) {
        TrialRecord::remove(root);
        return false;
    }
    if (trial.starts > 0) {
        // Still running, as a program left over from its trial, it stays until it ends.
        giveUpTrial(root, trial.build,
                    "The new version was ended before it had shown that it works, so Tovrin kept the version you "
                    "have. Please try again later.");
        return false;
    }
    if (::access(installHelper(executable).c_str(), X_OK) != 0) {
        giveUpTrial(root, trial.build,
                    "Its installer is missing from the version you have, so Tovrin kept that version. Please try "
                    "again later.");
        return false;
    }
    return true;
}

// Counts this launch as a start of the current version, or, once too many of its starts in a row
// did not last, makes the version before current again. A launch while a Tovrin runs only hands
// over to it, which is no start.
void countStart(const InstallRoot& root)
{
    auto count = StartCount::read(root);
    if (!count)
        return;
    std::error_code error;
    if (fs::read_symlink(root.current(), error).filename() != count->build) {
        // A reinstall made another version current.
        StartCount::remove(root);
        return;
    }
    if (!heldVersions(root).empty())
        return;
    if (count->unconfirmed < unconfirmedStartsLimit) {
        ++count->unconfirmed;
        try {
            count->write(root);
        } catch (const fs::filesystem_error& failure) {
            std::fprintf(stderr, "tovrin: cannot count this start: %s\n", failure.what());
        }
        return;
    }
    StartCount::remove(root);
    if (!fs::exists(root.versions() / count->before / executableName, error))
        return;
    try {
        makeCurrent(root, count->before);
    } catch (const fs::filesystem_error& failure) {
        std::fprintf(stderr, "tovrin: cannot go back to the version before: %s\n", failure.what());
        return;
    }
    fs::remove_all(root.versions() / count->build, error);
    tell(root, {.build = count->build, .relaunched = false, .failure = "The update could not be kept.",
                .advice = "The new version stopped starting on this computer, so Tovrin went back to the version "
                          "you had before. A later update may fix this."});
}

}

void settleUpdateAtLaunch(const fs::path& executable, const std::vector<std::string>& arguments)
{
    const auto root = installationHolding(executable);
    if (!root)
        return;
    bool tryRecorded = false;
    {
        // A writer that does not finish in time is not waited for longer: the version that is
        // current then starts.
        const auto lock = installLockWithin(*root, updateWaitLimit);
        if (!lock)
            return;
        if (const auto trial = TrialRecord::read(*root))
            tryRecorded = settleRecord(*root, *trial, executable);
        else
            countStart(*root);
    }
    if (tryRecorded) {
        const fs::path helper = installHelper(executable);
        std::vector<std::string> command{helper.string(), "--trial", root->root.string(), executable.filename().string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return exec(helper, command);
    }
    std::error_code error;
    if (fs::equivalent(root->current(), executable.parent_path(), error) || error)
        return;
    // An update or an install changed the current version while this launch waited.
    std::vector<std::string> command{(root->current() / executable.filename()).string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    exec(root->current() / executable.filename(), command);
}

}
