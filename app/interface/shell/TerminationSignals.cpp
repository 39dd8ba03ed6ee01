#include "app/interface/shell/TerminationSignals.h"

#include "app/interface/shell/InterfaceLogger.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tovrin::interface {

namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};

// The write end of the installed pipe: a handler may touch nothing but this, the signal the loop
// has not taken up yet, the time it is given to, and async-signal-safe calls.
std::atomic<int> pipeWriteEnd{-1};
std::atomic<int> untakenSignal{0};
std::atomic<unsigned> untakenFor{0};
std::array<struct sigaction, handledSignals.size()> previousActions{};
struct sigaction previousAlarm {};

void writeToPipe(int signal)
{
    const int saved = errno;
    // Timed before the loop can hear of it: the loop, on another thread, may take it up as soon as
    // it is written, and must then find the time to cancel.
    if (untakenSignal.exchange(signal) == 0)
        ::alarm(untakenFor.load());
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds arrivals the loop has not read: losing one more changes nothing.
    [[maybe_unused]] const auto written = ::write(pipeWriteEnd.load(), &number, 1);
    errno = saved;
}

// The loop did not take the signal up in time: the GUI thread is stuck, and the signal ends the
// process as it would have without a handler.
void endAsTheSignalWould(int)
{
    const int signal = untakenSignal.load();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}

std::unique_ptr<TerminationSignals> TerminationSignals::install(std::chrono::seconds untakenGrace)
{
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        interfaceLogger().error("Cannot make the pipe for termination signals: errno %{public}d", errno);
        return nullptr;
    }
    untakenFor = unsigned(std::max(untakenGrace.count(), std::chrono::seconds::rep(1)));
    return std::unique_ptr<TerminationSignals>(new TerminationSignals(ends[0], ends[1]));
}

TerminationSignals::TerminationSignals(int readEnd, int writeEnd)
    : readEnd_(readEnd), writeEnd_(writeEnd),
      notifier_(std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read))
{
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    pipeWriteEnd = writeEnd;
    struct sigaction action {};
    action.sa_handler = writeToPipe;
    sigemptyset(&action.sa_mask);
    // Blocking calls of other threads go on rather than fail for a signal that only asks to quit.
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < handledSignals.size(); ++index)
        ::sigaction(handledSignals[index], &action, &previousActions[index]);
    struct sigaction ending {};
    ending.sa_handler = endAsTheSignalWould;
    sigemptyset(&ending.sa_mask);
    ::sigaction(SIGALRM, &ending, &previousAlarm);
}

TerminationSignals::~TerminationSignals()
{
    ::alarm(0);
    untakenSignal = 0;
    for (std::size_t index = 0; index < handledSignals.size(); ++index)
        ::sigaction(handledSignals[index], &previousActions[index], nullptr);
    ::sigaction(SIGALRM, &previousAlarm, nullptr);
    pipeWriteEnd = -1;
}

void TerminationSignals::drain()
{
    // Taken up: the application's own quit path goes on from here.
    ::alarm(0);
    untakenSignal = 0;
    unsigned char numbers[16];
    for (;;) {
        const auto count = ::read(readEnd_.get(), numbers, sizeof numbers);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t index = 0; index < count; ++index) {
            interfaceLogger().notice("Received SIG%{public}s; quitting", std::string(sigabbrev_np(numbers[index])));
            Q_EMIT received(numbers[index]);
        }
    }
}

}
