#include "platform/updates/UpdateAtLaunch.h"

#include "platform/updates/InstallHelper.h"
#include "platform/updates/InstallLockWithin.h"
#include "platform/updates/InstallMarker.h"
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

void exec(const fs::path& program, std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "tovrin: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
}

// Gives up the record of a trial that no longer has anything to try. Answers whether a trial is
// still to be given.
bool settleRecord(const InstallRoot& root, const TrialRecord& trial)
{
    const fs::path version = root.versions() / trial.build;
    std::error_code error;
    // A reinstall removed it, or its trial confirmed just before its watcher was ended.
    if (!fs::exists(version, error) || fs::equivalent(root.current(), version, error)) {
        TrialRecord::remove(root);
        return false;
    }
    if (trial.starts == 0)
        return true;
    TrialRecord::remove(root);
    // Still running, as a program left over from its trial, it stays until it ends.
    if (!runningVersions(root).contains(trial.build))
        fs::remove_all(version, error);
    try {
        InstallMarker{.build = trial.build, .relaunched = false, .failure = "The update could not be installed.",
                      .advice = "The new version was ended before it had shown that it works, so Tovrin kept the "
                                "version you have. Please try again later."}
            .write(root);
    } catch (const fs::filesystem_error& failure) {
        std::fprintf(stderr, "tovrin: cannot write the update's result: %s\n", failure.what());
    }
    return false;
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
            tryRecorded = settleRecord(*root, *trial);
    }
    if (tryRecorded) {
        const fs::path helper = executable.parent_path() / "tovrin-update-install";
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
