#include "platform/updates/StartedProgram.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace tovrin::platform::updates {

StartedProgram::StartedProgram(const std::vector<std::string>& arguments, Lifetime lifetime)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t starter = ::getpid();
    // Only what is safe after a fork in a process with threads runs in the child.
    pid_ = ::fork();
    if (pid_ == 0) {
        if (lifetime == Lifetime::endsWithStarter &&
            (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != starter))
            ::_exit(127);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    if (pid_ < 0) {
        std::fprintf(stderr, "tovrin-update-install: cannot start %s: %s\n", argv[0], std::strerror(errno));
        pid_ = 0;
        return;
    }
    ended_.emplace(int(::syscall(SYS_pidfd_open, pid_, 0)));
}

StartedProgram::~StartedProgram()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool StartedProgram::waitForEnd(std::chrono::milliseconds limit) const
{
    pollfd ending{.fd = endedDescriptor(), .events = POLLIN, .revents = 0};
    int ready = 0;
    do
        ready = ::poll(&ending, 1, int(limit.count()));
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void StartedProgram::letGo()
{
    pid_ = 0;
}

}
