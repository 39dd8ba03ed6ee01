#include "app/state/Mounter.h"
#include "bench/SmokeRun.h"
#include "bench/app/state/LoopbackShares.h"
#include "tests/support/RunLoop.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <chrono>

namespace tovrin {
namespace {

using bench::LoopbackShares;
using bench::Seconds;

Seconds mountWithMounter(asio::io_context& loop, const testing::SambaShareServer& server)
{
    const auto started = std::chrono::steady_clock::now();
    for (const auto& share : LoopbackShares::shares)
        benchmark::DoNotOptimize(testing::runToEnd(
            loop, Mounter::mount("127.0.0.1", share, server.user(), server.password(), false, true)));
    return std::chrono::steady_clock::now() - started;
}

// One iteration is one paired round: the three shares mounted by the mounter and by `gio mount`,
// with everything unmounted after each turn. `ratio` is the mounter's time over gio's.
void BM_MountShares(benchmark::State& state)
{
    auto* shared = LoopbackShares::forBenchmark(state);
    if (!shared)
        return;
    asio::io_context loop;
    bench::PairedRounds rounds("mounter");
    for (auto _ : state)
        rounds.round(
            state,
            [&] {
                const auto time = mountWithMounter(loop, *shared->server);
                bench::unmountAll(loop, *shared->fileSystem);
                return time;
            },
            [&] { return bench::mountWithGioThenUnmount(loop, *shared); });
    rounds.report(state);
}
BENCHMARK(BM_MountShares)->Iterations(bench::smokeRun() ? 1 : 9)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
