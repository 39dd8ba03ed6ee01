#pragma once

#include <cstdlib>

namespace tovrin::bench {

// Whether this is CTest's smoke run of a benchmark (TOVRIN_BENCH_SMOKE set): once, on small
// inputs and with idle windows of a few seconds, to show that it still runs and reports no error.
// Its figures mean nothing; a run without it measures in full.
inline bool smokeRun()
{
    static const bool smoke = std::getenv("TOVRIN_BENCH_SMOKE") != nullptr;
    return smoke;
}

}
