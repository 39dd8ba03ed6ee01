/*
 * Starts a program by fork and execve, with a chosen environment and at most one descriptor passed
 * on, and keeps its process id and a pidfd. The pidfd becomes readable when the program ends,
 * which waitForEnd polls for. The destructor kills and reaps the program unless letGo has cleared
 * the id first.
 */
#include "platform/updates/StartedProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string_view>

extern char** environ;

namespace tovrin::platform::updates {

namespace {

constexpr int handedOverNumber = 3;

// This process's environment with `added` in place of the variables of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& added)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        const bool replaced = std::ranges::any_of(added, [&](const std::string& addition) {
            // The name keeps its `=`, so an added `A=1` replaces `A=0` but leaves `AB=0` alone.
            const auto name = addition.substr(0, addition.find('=') + 1);
            return variable.starts_with(name);
        });
        if (!replaced)
            environment.emplace_back(variable);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& string : strings)
        pointers.push_back(const_cast<char*>(string.c_str()));
    // execve finds the end of the array by this null pointer; the other pointers lead into
    // `strings`, which must outlive the result.
    pointers.push_back(nullptr);
    return pointers;
}

}

StartedProgram::StartedProgram(const std::vector<std::string>& arguments, Lifetime lifetime, const Handover& handover)
{
    // The arrays are built before the fork, since in the child another thread's lock on the
    // allocator would never be released.
    const auto environment = environmentWith(handover.environment);
    const auto argv = pointers(arguments);
    const auto envp = pointers(environment);
    const pid_t starter = ::getpid();
    // Only what is safe after a fork in a process with threads runs in the child.
    pid_ = ::fork();
    if (pid_ == 0) {
        // If the starter ended before prctl took effect, no signal would come, so the child also
        // compares its parent with the id noted before the fork.
        if (lifetime == Lifetime::endsWithStarter &&
            (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != starter))
            ::_exit(127);
        // dup2() leaves the copy open across the exec; a descriptor that is 3 already is kept so.
        if (handover.handedOver >= 0 &&
            (handover.handedOver == handedOverNumber ? ::fcntl(handedOverNumber, F_SETFD, 0)
                                                     : ::dup2(handover.handedOver, handedOverNumber)) < 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        std::fprintf(stderr, "tovrin-update-install: cannot start %s: %s\n", argv[0], std::strerror(errno));
        // With 0 instead of fork's -1, started() is false and the destructor has nothing to kill.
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
