#include "bench/SmokeRun.h"
#include "core/Json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace tovrin {
namespace {

// Objects keep their keys in order; reading one must stay linear in its number of keys, since a
// device's reply may be an object of many thousands.
void BM_ParseObjectWithManyKeys(benchmark::State& state)
{
    std::string text = "{";
    for (std::int64_t index = 0; index < state.range(0); ++index)
        text += (index == 0 ? "\"key" : ",\"key") + std::to_string(index) + "\":" + std::to_string(index);
    text += "}";
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseObjectWithManyKeys)->RangeMultiplier(4)->Range(1 << 10, bench::smokeRun() ? 1 << 12 : 1 << 16)->Complexity();

}
}
