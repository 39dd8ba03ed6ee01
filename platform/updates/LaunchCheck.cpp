#include "platform/updates/LaunchCheck.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds remaining(Clock::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

}

AnswerPipe::AnswerPipe()
{
    // A socket pair rather than a pipe: the program's write to a helper that is gone fails, where
    // one to a pipe would kill it.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    reading_ = ends[0];
    writing_ = ends[1];
}

AnswerPipe::~AnswerPipe()
{
    if (reading_ >= 0)
        ::close(reading_);
    closeWriting();
}

void AnswerPipe::closeWriting()
{
    if (writing_ >= 0)
        ::close(std::exchange(writing_, -1));
}

std::optional<char> AnswerPipe::firstAnswer(const StartedProgram& program, std::chrono::milliseconds limit) const
{
    if (!opened() || !program.started())
        return std::nullopt;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        pollfd waiting[] = {{.fd = reading_, .events = POLLIN, .revents = 0},
                            {.fd = program.endedDescriptor(), .events = POLLIN, .revents = 0}};
        const int ready = ::poll(waiting, 2, int(remaining(deadline).count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // An answer written just before the program ended is still there to read; the read cannot
        // block, as the pipe is readable or the program has ended.
        char answer = 0;
        if (ready > 0 && waiting[0].revents & POLLIN && ::read(reading_, &answer, 1) == 1)
            return answer;
        if (ready <= 0 || waiting[0].revents & POLLHUP || waiting[1].revents)
            return std::nullopt;
    }
}

void answer(int descriptor, char answer)
{
    [[maybe_unused]] const auto sent = ::send(descriptor, &answer, 1, MSG_NOSIGNAL);
    ::close(descriptor);
}

bool passesLaunchCheck(const fs::path& executable, std::chrono::milliseconds limit, const std::function<void()>& whileRunning)
{
    AnswerPipe pipe;
    if (!pipe.opened()) {
        std::fprintf(stderr, "tovrin-update-install: no pipe for the launch check: %s\n", std::strerror(errno));
        return false;
    }
    const StartedProgram check({executable.string(), std::string(launchCheckArgument)},
                               StartedProgram::Lifetime::endsWithStarter, {.handedOver = pipe.writing(), .environment = {}});
    pipe.closeWriting();
    if (whileRunning && check.started())
        whileRunning();
    if (pipe.firstAnswer(check, limit) == launchCheckAnswer) {
        // It ends by itself once it has answered.
        check.waitForEnd(limit);
        return true;
    }
    std::fprintf(stderr, "tovrin-update-install: %s did not answer its launch check\n", executable.c_str());
    return false;
}

}
