#include "bench/app/interface/views/IdleWakeups.h"

#include "bench/app/interface/views/BenchWindow.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tovrin::bench {

namespace {

long long contextSwitches()
{
    long long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

}

double wakeupsPerMinute(std::chrono::seconds window)
{
    QEventLoop loop;
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    const auto before = contextSwitches();
    loop.exec();
    const auto after = contextSwitches();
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
