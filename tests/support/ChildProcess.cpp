#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace tovrin::testing {

namespace {

// Waits until the child has ended or the limit has passed; true when it has ended.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ready{pidfd, POLLIN, 0};
        ::poll(&ready, 1, int(limit.count()));
        ::close(pidfd);
    }
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

}

ChildProcess::ChildProcess(const Options& options)
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable(*entry);
        auto equals = variable.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(std::string(variable.substr(0, equals)), std::string(variable.substr(equals + 1)));
    }
    for (const auto& [name, value] : options.environment)
        environment[name] = value;
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);

    std::vector<char*> argv;
    for (const auto& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.standardInput, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.standardOutput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 1);
        posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        failure_ = options.arguments[0] + " cannot be started: " + std::strerror(error);
        return;
    }
    pid_ = pid;
}

ChildProcess::~ChildProcess()
{
    stop();
}

void ChildProcess::stop(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    if (!waitForExit(pid_, limit)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}
