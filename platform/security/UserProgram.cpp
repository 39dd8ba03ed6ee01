#include "platform/security/UserProgram.h"

#include "platform/files/FileDescriptor.h"
#include "platform/security/CoreDumps.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

extern char** environ;

namespace tovrin::platform::security {

namespace fs = std::filesystem;

namespace {

// Looked for before the fork: between a fork and an exec only what is safe in a process with
// threads may run.
std::optional<fs::path> programPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const fs::path candidate = fs::path(folders.substr(0, end)) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        folders = end == std::string_view::npos ? std::string_view{} : folders.substr(end + 1);
    }
    return std::nullopt;
}

}

bool startUserProgram(const std::vector<std::string>& command)
{
    if (command.empty())
        return false;
    const auto program = programPath(command.front());
    if (!program)
        return false;
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The program tells on this pipe, which closes with its exec, that it could not exec.
    int execFailed[2];
    if (::pipe2(execFailed, O_CLOEXEC) != 0)
        return false;
    const files::FileDescriptor reading(execFailed[0]);
    files::FileDescriptor writing(execFailed[1]);
    // Started by a child that ends at once, the program is nobody's child here, and is reaped by
    // whoever adopts it.
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t started = ::fork();
        if (started == 0) {
            ::setsid();
            restoreCoreLimitInChild();
            ::execve(program->c_str(), argv.data(), environ);
            const char failed = 1;
            [[maybe_unused]] const auto written = ::write(writing.get(), &failed, 1);
            ::_exit(127);
        }
        ::_exit(started < 0 ? 1 : 0);
    }
    ::close(writing.release());
    if (child < 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char failed = 0;
    ssize_t read = 0;
    do
        read = ::read(reading.get(), &failed, 1);
    while (read < 0 && errno == EINTR);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && read == 0;
}

}
