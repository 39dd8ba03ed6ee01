#include "platform/updates/InstallHelperLaunch.h"

#include "platform/updates/UpdaterError.h"

#include <spawn.h>

#include <vector>

extern char** environ;

namespace tovrin::platform::updates {

void launchInstallHelper(const InstallRequest& request)
{
    std::vector<std::string> arguments{request.helper.string(), request.root.root.string(), request.staging.string(),
                                       request.build, std::to_string(request.application)};
    if (request.relaunch) {
        arguments.push_back(request.relaunch->string());
        if (request.instanceSocket)
            arguments.push_back(*request.instanceSocket);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int status = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (status != 0)
        throw UpdaterError("The update could not be installed.", "Its installer could not be started.");
}

}
