#include "platform/updates/InstallHelperLaunch.h"

#include "platform/files/FileDescriptor.h"
#include "platform/security/CoreDumps.h"
#include "platform/updates/UpdaterError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

extern char** environ;

namespace tovrin::platform::updates {

void launchInstallHelper(const InstallRequest& request)
{
    std::vector<std::string> arguments{request.helper.string(), request.root.root.string(), request.staging.string(),
                                       request.build, std::to_string(request.application)};
    if (request.relaunch)
        arguments.push_back(request.relaunch->string());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child tells on this pipe, which closes with its exec, that it could not exec.
    int execFailed[2];
    if (::pipe2(execFailed, O_CLOEXEC) != 0)
        throw UpdaterError("The update could not be installed.", "Its installer could not be started.");
    const files::FileDescriptor reading(execFailed[0]);
    files::FileDescriptor writing(execFailed[1]);
    // Only what is safe after a fork in a process with threads runs in the child: a session of its
    // own, so that it outlives the application, and the user's core limit for it and what it starts.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        security::restoreCoreLimitInChild();
        ::execve(argv[0], argv.data(), environ);
        const char failed = 1;
        [[maybe_unused]] const auto written = ::write(writing.get(), &failed, 1);
        ::_exit(127);
    }
    ::close(writing.release());
    char failed = 0;
    ssize_t read = 0;
    do
        read = ::read(reading.get(), &failed, 1);
    while (read < 0 && errno == EINTR);
    if (pid < 0 || read > 0)
        throw UpdaterError("The update could not be installed.", "Its installer could not be started.");
}

}
