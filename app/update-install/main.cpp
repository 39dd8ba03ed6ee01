// tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH [SOCKET]]
//
// Started detached by the updater: waits for the application (PID) to end, moves STAGING in as
// ROOT/versions/BUILD, checks that it starts, points ROOT/current at it, leaves the result for the
// next launch and, when RELAUNCH (a path inside the version) is given, starts ROOT/current/RELAUNCH
// and keeps the new version once it answers at its instance SOCKET. A failed installation, or a
// new version that does not show that it starts, leaves ROOT/current on the version that ran,
// which is started then and tells the failure.
//
// With TOVRIN_UPDATE_INSTALL_STOP_AT set to a step's name, the helper stops itself (SIGSTOP) there,
// so that a test can end it at that step.
#include "platform/updates/InstallHelper.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    using namespace tovrin::platform::updates;
    if (argc < 5 || argc > 7) {
        std::fprintf(stderr, "usage: tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH [SOCKET]]\n");
        return 2;
    }
    const InstallRoot root{.root = argv[1]};
    std::optional<Relaunch> relaunch;
    if (argc >= 6)
        relaunch = Relaunch{.executable = argv[5],
                            .instanceSocket = argc == 7 ? std::optional<std::string>(argv[6]) : std::nullopt};
    InstallSeams seams;
    if (const char* stopAt = std::getenv("TOVRIN_UPDATE_INSTALL_STOP_AT"))
        seams.reached = [stopAt = std::string(stopAt)](InstallStep step) {
            if (installStepName(step) == stopAt)
                std::raise(SIGSTOP);
        };
    return installAndRelaunch(root, argv[2], argv[3], pid_t(std::stol(argv[4])), relaunch, seams);
}
