#include "platform/updates/LaunchCheck.h"

#include "platform/files/FileDescriptor.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How often the socket is looked for while the version starts.
constexpr std::chrono::milliseconds connectRetry{20};

// A folder of this process's own for the socket, removed with what it holds as it goes.
class PrivateFolder {
public:
    PrivateFolder()
    {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/tovrin-launch-check-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The check's process, killed unless it ended by itself, and reaped either way.
class CheckProcess {
public:
    CheckProcess(const fs::path& executable, const fs::path& socket)
    {
        std::vector<std::string> arguments{executable.string(), std::string(launchCheckArgument), socket.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (const int status = ::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ); status != 0) {
            std::fprintf(stderr, "tovrin-update-install: cannot start %s: %s\n", executable.c_str(), std::strerror(status));
            pid_ = 0;
            return;
        }
        ended_.emplace(int(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    ~CheckProcess()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    CheckProcess(const CheckProcess&) = delete;
    CheckProcess& operator=(const CheckProcess&) = delete;

    bool started() const { return ended_ && ended_->get() >= 0; }
    // Readable once the process has ended.
    int endedDescriptor() const { return ended_->get(); }
    // Whether it ended within `limit`.
    bool waitForEnd(std::chrono::milliseconds limit) const
    {
        pollfd ending{.fd = ended_->get(), .events = POLLIN, .revents = 0};
        int ready = 0;
        do
            ready = ::poll(&ending, 1, int(limit.count()));
        while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

private:
    pid_t pid_ = 0;
    std::optional<files::FileDescriptor> ended_;
};

std::chrono::milliseconds remaining(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

// A connection to `socket`, to own; -1 while nothing listens there yet.
int connectTo(const fs::path& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
    files::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0 ||
        ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return -1;
    return connection.release();
}

// Whether the version at the other end of `connection` answers the request before `deadline`
// or its end.
bool answers(const files::FileDescriptor& connection, const CheckProcess& check, Clock::time_point deadline)
{
    if (::send(connection.get(), launchCheckRequest.data(), launchCheckRequest.size(), MSG_NOSIGNAL) !=
        ssize_t(launchCheckRequest.size()))
        return false;
    pollfd waiting[] = {{.fd = connection.get(), .events = POLLIN, .revents = 0},
                        {.fd = check.endedDescriptor(), .events = POLLIN, .revents = 0}};
    int ready = 0;
    do
        ready = ::poll(waiting, 2, int(remaining(deadline).count()));
    while (ready < 0 && errno == EINTR);
    // An answer written just before the version ended is still there to read.
    char answer = 0;
    return ready > 0 && ::recv(connection.get(), &answer, 1, MSG_DONTWAIT) == 1 && answer == launchCheckAnswer;
}

}

bool passesLaunchCheck(const fs::path& executable, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    const PrivateFolder folder;
    if (folder.path().empty()) {
        std::fprintf(stderr, "tovrin-update-install: no folder for the launch check: %s\n", std::strerror(errno));
        return false;
    }
    const fs::path socket = folder.path() / "socket";
    if (socket.native().size() >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "tovrin-update-install: the launch check's socket path is too long: %s\n", socket.c_str());
        return false;
    }
    const CheckProcess check(executable, socket);
    if (!check.started())
        return false;
    for (;;) {
        if (const files::FileDescriptor connection(connectTo(socket)); connection.get() >= 0) {
            if (!answers(connection, check, deadline))
                break;
            // It ends by itself once it has answered.
            check.waitForEnd(remaining(deadline));
            return true;
        }
        const auto wait = std::min(connectRetry, remaining(deadline));
        if (wait.count() == 0 || check.waitForEnd(wait))
            break;
    }
    std::fprintf(stderr, "tovrin-update-install: %s did not answer its launch check\n", executable.c_str());
    return false;
}

}
