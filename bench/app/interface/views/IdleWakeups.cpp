/*
 * Turns two readings of a process's context switches, taken a window apart, into rates per minute.
 * This process is read around a running event loop, the bare window as a child process while the
 * calling thread sleeps. The first report measures the child, which blocks for the settling time
 * plus the idle window, and later reports reuse that result.
 */
#include "bench/app/interface/views/IdleWakeups.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ContextSwitches.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace tovrin::bench {

namespace {

using namespace std::chrono_literals;

// The bare window draws its first frames and settles meanwhile.
constexpr auto bareSettle = 2s;

Wakeups perMinute(const testing::ContextSwitches& before, const testing::ContextSwitches& after,
                  std::chrono::seconds window)
{
    // The window must not be zero. Over 5 s the scale is 12, so 30 switches become 360 a minute.
    const double scale = 60.0 / double(window.count());
    return {.voluntary = double(after.voluntary - before.voluntary) * scale,
            .involuntary = double(after.involuntary - before.involuntary) * scale};
}

}

Wakeups wakeupsPerMinute(std::chrono::seconds window)
{
    // Sleeping instead would hold back this thread's timers and events, and their wakeups would go
    // uncounted.
    QEventLoop loop;
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    const auto before = testing::contextSwitches(::getpid());
    loop.exec();
    return perMinute(before, testing::contextSwitches(::getpid()), window);
}

Wakeups bareWindowWakeupsPerMinute()
{
    // The child inherits the display and the renderer this process chose.
    static const Wakeups measured = [] {
        auto bare = testing::ChildProcess::start({TOVRIN_BARE_WINDOW}, "/dev/null");
        // These zeros are kept like a measurement, so later calls do not try the start again.
        if (!bare)
            return Wakeups{};
        std::this_thread::sleep_for(bareSettle);
        const auto before = testing::contextSwitches(bare->pid());
        std::this_thread::sleep_for(idleWindow);
        return perMinute(before, testing::contextSwitches(bare->pid()), idleWindow);
    }();
    return measured;
}

void reportWakeups(benchmark::State& run, const Wakeups& perMinute)
{
    const auto bare = bareWindowWakeupsPerMinute();
    run.counters["wakeups_per_min"] = perMinute.voluntary;
    run.counters["involuntary_per_min"] = perMinute.involuntary;
    run.counters["bare_wakeups_per_min"] = bare.voluntary;
    run.counters["bare_involuntary_per_min"] = bare.involuntary;
    // The floor of 1 avoids a division by zero: 360 wakeups against a bare 0 give 360.
    run.counters["wakeup_ratio"] = perMinute.voluntary / std::max(bare.voluntary, 1.0);
}

}
