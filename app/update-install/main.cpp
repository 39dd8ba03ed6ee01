// tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH]
//
// Started detached by the updater: waits for the application (PID) to end, moves STAGING in as
// ROOT/versions/BUILD, points ROOT/current at it, leaves the result for the next launch and,
// when RELAUNCH (a path inside the version) is given, starts ROOT/current/RELAUNCH in its place.
#include "platform/updates/InstallMarker.h"
#include "platform/updates/VersionSwap.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using tovrin::platform::updates::InstallMarker;
using tovrin::platform::updates::InstallRoot;

// The application gets this long to quit before the installation gives up.
constexpr auto quitLimit = std::chrono::seconds(60);

// Whether the process ended within the limit. A process that is already gone has ended.
bool waitForExit(pid_t pid)
{
    const int descriptor = int(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0)
        return errno == ESRCH;
    pollfd waiting{.fd = descriptor, .events = POLLIN, .revents = 0};
    int ready = 0;
    do
        ready = ::poll(&waiting, 1, int(std::chrono::milliseconds(quitLimit).count()));
    while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    return ready > 0;
}

int finish(const InstallRoot& root, const InstallMarker& marker)
{
    try {
        marker.write(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: cannot write the result: %s\n", error.what());
    }
    return marker.failure.empty() ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: tovrin-update-install ROOT STAGING BUILD PID [RELAUNCH]\n");
        return 2;
    }
    const InstallRoot root{.root = argv[1]};
    const std::string build = argv[3];
    const bool relaunch = argc == 6;
    InstallMarker marker{.build = build, .relaunched = relaunch, .failure = ""};
    if (!waitForExit(pid_t(std::stol(argv[4])))) {
        marker.relaunched = false;
        marker.failure = "Tovrin did not quit, so the update was not installed.";
        return finish(root, marker);
    }
    try {
        tovrin::platform::updates::swapInVersion(root, argv[2], build);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        marker.relaunched = false;
        marker.failure = "The update could not be installed.";
    }
    const int status = finish(root, marker);
    if (!relaunch || status != 0)
        return status;
    const std::string program = (root.current() / argv[5]).string();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "tovrin-update-install: cannot relaunch %s\n", program.c_str());
    return 1;
}
