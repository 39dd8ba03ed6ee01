#pragma once

#include "bench/SmokeRun.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace tovrin::bench {

// Wakeups of the whole process per minute while the GUI thread's event loop runs for `window`
// and nothing else happens: the context switches of every thread (/proc/self/task/*/status),
// voluntary or not, over that real time.
double wakeupsPerMinute(std::chrono::seconds window);

// The same for a bare Qt Quick window (one plain item, shown), measured once per process: what
// any Qt Quick window costs, to compare the views with.
double bareWindowWakeupsPerMinute();

// Reports `perMinute` (wakeups_per_min), the bare window's (bare_wakeups_per_min) and their
// ratio (wakeup_ratio: about 1 when the views cost nothing while idle).
void reportWakeups(benchmark::State& run, double perMinute);

// How long each idle measurement lasts: short enough for a CI run, long enough to see a
// once-a-second timer.
inline const std::chrono::seconds idleWindow{smokeRun() ? 2 : 5};

}
