#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace tovrin::testing {

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& arguments,
                                                const std::filesystem::path& logFile)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    return ChildProcess(pid);
}

std::optional<int> ChildProcess::run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                                     std::chrono::milliseconds limit)
{
    auto process = start(arguments, logFile);
    if (!process)
        return std::nullopt;
    return process->wait(limit);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    stop();
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno != EINTR)) {
            pid_ = -1;
            if (ended < 0)
                return std::nullopt;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // A process outside the test cannot be awaited on the manual clock; poll it briefly.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::stop(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    wait(limit);
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    wait(std::chrono::seconds(5));
    pid_ = -1;
}

bool programExists(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':'))
        if (!directory.empty() && access((std::filesystem::path(directory) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

}
