#pragma once

#include <benchmark/benchmark.h>

#include <string>

class QQuickWindow;

namespace tovrin::bench {

// Whether the benchmarks have an X server; when not, ends `run` with an error that says why.
bool displayAvailable(benchmark::State& run);

// Which renderer draws `window`: "software", or the GL renderer's name (e.g. llvmpipe).
std::string rendererName(QQuickWindow& window);

}
