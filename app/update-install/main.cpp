// tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH]
//
// Started detached by the updater: waits for the application (PID) to end, moves STAGING in as
// ROOT/versions/BUILD, points ROOT/current at it, leaves the result for the next launch and,
// when RELAUNCH (a path inside the version) is given, starts ROOT/current/RELAUNCH in its place.
// A failed installation, or a new version that does not show that it starts, leaves ROOT/current
// on the version that ran, which is started then and tells the failure.
#include "platform/updates/InstallHelper.h"

#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH]\n");
        return 2;
    }
    const tovrin::platform::updates::InstallRoot root{.root = argv[1]};
    const auto relaunch = argc == 6 ? std::optional<std::filesystem::path>(argv[5]) : std::nullopt;
    return tovrin::platform::updates::installAndRelaunch(root, argv[2], argv[3], pid_t(std::stol(argv[4])), relaunch);
}
