// tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH]
// tovrin-update-install --trial ROOT RELAUNCH [ARGUMENT...]
//
// Started detached by the updater: waits for the application (PID) to end, moves STAGING in as
// ROOT/versions/BUILD and checks that it starts. When RELAUNCH (a path inside the version) is
// given, it starts that version on trial and points ROOT/current at it once the trial confirms;
// otherwise the next launch starts this helper with --trial, which tries the version then, with
// that launch's arguments. A failed installation, or a new version that does not confirm, leaves
// ROOT/current on the version that ran, which is started then and tells the failure.
//
// With TOVRIN_UPDATE_INSTALL_STOP_AT set to a step's name, the helper stops itself (SIGSTOP) there,
// so that a test can end it at that step; TOVRIN_UPDATE_INSTALL_TRIAL_LIMIT_MS shortens the wait
// for a trial's confirmation, for a test whose version never confirms.
#include "platform/updates/InstallHelper.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    using namespace tovrin::platform::updates;
    InstallSeams seams;
    if (const char* stopAt = std::getenv("TOVRIN_UPDATE_INSTALL_STOP_AT"))
        seams.reached = [stopAt = std::string(stopAt)](InstallStep step) {
            if (installStepName(step) == stopAt)
                std::raise(SIGSTOP);
        };
    if (const char* limit = std::getenv("TOVRIN_UPDATE_INSTALL_TRIAL_LIMIT_MS"))
        seams.trialLimit = std::chrono::milliseconds(std::stol(limit));
    if (argc >= 4 && argv[1] == std::string_view("--trial"))
        return tryRecordedVersion({.root = argv[2]}, argv[3], std::vector<std::string>(argv + 4, argv + argc), seams);
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH]\n"
                             "       tovrin-update-install --trial ROOT RELAUNCH [ARGUMENT...]\n");
        return 2;
    }
    const InstallRoot root{.root = argv[1]};
    const auto relaunch = argc == 6 ? std::optional<std::filesystem::path>(argv[5]) : std::nullopt;
    return installAndRelaunch(root, argv[2], argv[3], pid_t(std::stol(argv[4])), relaunch, seams);
}
