#include "bench/SmokeRun.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "bench/app/interface/views/SigningInPanel.h"
#include "bench/app/state/LoopbackShares.h"

#include <benchmark/benchmark.h>

namespace tovrin::bench {
namespace {

// One iteration is one paired round: Return on the password in the application's panel until
// the first share is mounted, against the state's own sign-in of the same account on the same
// device and shares, with nothing of the interface in its way; each turn ends disconnected.
// `ratio` is the panel's time over the state's; the goal is 1.2 at most.
void BM_ReturnToFirstShareMounted(benchmark::State& run)
{
    if (!displayAvailable(run))
        return;
    auto* shared = LoopbackShares::forBenchmark(run);
    if (!shared)
        return;
    SigningInPanel panel(*shared);
    PairedRounds rounds("panel", "state");
    for (auto _ : run)
        rounds.round(
            run,
            [&] {
                const auto time = panel.returnToFirstMounted();
                panel.untilEveryShareMounted();
                panel.disconnect(*shared->fileSystem);
                return time;
            },
            [&] {
                const auto time = panel.signInToFirstMounted();
                panel.untilEveryShareMounted();
                panel.disconnect(*shared->fileSystem);
                return time;
            });
    rounds.report(run);
}
BENCHMARK(BM_ReturnToFirstShareMounted)->Iterations(smokeRun() ? 1 : 5)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
