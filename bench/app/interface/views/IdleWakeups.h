#pragma once

#include "bench/SmokeRun.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace tovrin::bench {

// Context switches of a whole process per minute, every thread's: the voluntary ones are its
// wakeups, the involuntary ones what the scheduler took from it, which says more of the
// machine's load than of the process.
struct Wakeups {
    double voluntary = 0;
    double involuntary = 0;
};

// This process's, while the GUI thread's event loop runs for `window` and nothing else happens.
Wakeups wakeupsPerMinute(std::chrono::seconds window);

// A bare Qt Quick window's (one plain item, shown) in a process of its own on the same display,
// measured once per run: what any Qt Quick window costs, to compare the views with.
Wakeups bareWindowWakeupsPerMinute();

// Reports `perMinute` (wakeups_per_min, involuntary_per_min), the bare window's
// (bare_wakeups_per_min, bare_involuntary_per_min) and the ratio of the wakeups (wakeup_ratio:
// about 1 when the views cost nothing while idle).
void reportWakeups(benchmark::State& run, const Wakeups& perMinute);

// How long each idle measurement lasts: short enough for a CI run, long enough to see a
// once-a-second timer.
inline const std::chrono::seconds idleWindow{smokeRun() ? 2 : 5};

}
