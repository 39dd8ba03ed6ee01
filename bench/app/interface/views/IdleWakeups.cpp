#include "bench/app/interface/views/IdleWakeups.h"

#include "bench/app/interface/views/BenchWindow.h"
#include "tests/support/ContextSwitches.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>

#include <unistd.h>

namespace tovrin::bench {

double wakeupsPerMinute(std::chrono::seconds window)
{
    QEventLoop loop;
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    const auto before = testing::contextSwitches(::getpid());
    loop.exec();
    const auto after = testing::contextSwitches(::getpid());
    return double(after - before) * 60.0 / double(window.count());
}

double bareWindowWakeupsPerMinute()
{
    static const double measured = [] {
        BenchBridge bridge;
        BenchWindow bare(bridge, R"(
            import QtQuick
            Rectangle { implicitWidth: 420; implicitHeight: 300; color: "#303840" }
        )");
        bare.show();
        return wakeupsPerMinute(idleWindow);
    }();
    return measured;
}

void reportWakeups(benchmark::State& run, double perMinute)
{
    const double bare = bareWindowWakeupsPerMinute();
    run.counters["wakeups_per_min"] = perMinute;
    run.counters["bare_wakeups_per_min"] = bare;
    run.counters["wakeup_ratio"] = perMinute / std::max(bare, 1.0);
}

}
