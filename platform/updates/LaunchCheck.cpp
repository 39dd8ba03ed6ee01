#include "platform/updates/LaunchCheck.h"

#include "platform/files/LocalSocketAddress.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How often the socket is looked for while the version starts.
constexpr std::chrono::milliseconds connectRetry{20};

std::chrono::milliseconds remaining(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

// A connection to `address`, to own; -1 while nothing listens there yet.
int connectTo(const files::LocalSocketAddress& address)
{
    files::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0 || ::connect(connection.get(), address.get(), address.length) != 0)
        return -1;
    return connection.release();
}

// Whether the process that listens at the other end of `connection` is `program`.
bool listensThere(const files::FileDescriptor& connection, const StartedProgram& program)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    return ::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid == program.pid();
}

// Whether `program` at the other end of `connection` answers the request before `deadline` or
// its end.
bool answers(const files::FileDescriptor& connection, const StartedProgram& program, Clock::time_point deadline)
{
    if (::send(connection.get(), launchCheckRequest.data(), launchCheckRequest.size(), MSG_NOSIGNAL) !=
        ssize_t(launchCheckRequest.size()))
        return false;
    pollfd waiting[] = {{.fd = connection.get(), .events = POLLIN, .revents = 0},
                        {.fd = program.endedDescriptor(), .events = POLLIN, .revents = 0}};
    int ready = 0;
    do
        ready = ::poll(waiting, 2, int(remaining(deadline).count()));
    while (ready < 0 && errno == EINTR);
    // An answer written just before the version ended is still there to read.
    char answer = 0;
    return ready > 0 && ::recv(connection.get(), &answer, 1, MSG_DONTWAIT) == 1 && answer == launchCheckAnswer;
}

// A name nobody else uses, in the abstract namespace.
std::optional<std::string> freshSocketName()
{
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof(bytes), 0) != ssize_t(sizeof(bytes)))
        return std::nullopt;
    std::string name = "@tovrin-launch-check-";
    for (const unsigned char byte : bytes) {
        constexpr std::string_view digits = "0123456789abcdef";
        name += digits[byte >> 4];
        name += digits[byte & 0xf];
    }
    return name;
}

}

bool answersAt(const std::string& socket, const StartedProgram& program, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    const auto address = files::LocalSocketAddress::of(socket);
    if (!address || !program.started())
        return false;
    for (;;) {
        if (const files::FileDescriptor connection(connectTo(*address)); connection.get() >= 0 &&
                                                                         listensThere(connection, program))
            return answers(connection, program, deadline);
        const auto wait = std::min(connectRetry, remaining(deadline));
        if (wait.count() == 0 || program.waitForEnd(wait))
            return false;
    }
}

bool passesLaunchCheck(const fs::path& executable, std::chrono::milliseconds limit, const std::function<void()>& whileRunning)
{
    const auto socket = freshSocketName();
    if (!socket) {
        std::fprintf(stderr, "tovrin-update-install: no name for the launch check's socket: %s\n", std::strerror(errno));
        return false;
    }
    const StartedProgram check({executable.string(), std::string(launchCheckArgument), *socket},
                               StartedProgram::Lifetime::endsWithStarter);
    if (whileRunning && check.started())
        whileRunning();
    if (answersAt(*socket, check, limit)) {
        // It ends by itself once it has answered.
        check.waitForEnd(limit);
        return true;
    }
    std::fprintf(stderr, "tovrin-update-install: %s did not answer its launch check\n", executable.c_str());
    return false;
}

}
