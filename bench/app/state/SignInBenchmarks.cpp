#include "bench/SmokeRun.h"
#include "bench/app/state/BenchState.h"
#include "bench/app/state/LoopbackShares.h"
#include "tests/support/LoopbackSharingDevice.h"
#include "tests/support/RunLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tovrin {
namespace {

using bench::LoopbackShares;
using bench::Seconds;

// The state on the real clock with the saved device at 127.0.0.1, whose three shares the
// loopback smbd serves through gvfsd.
class SharingState {
public:
    explicit SharingState(const testing::SambaShareServer& server) : device_(server, LoopbackShares::shares)
    {
        bench_.start(false, {device_.saved()});
        testing::runUntilIdle(bench_.loop);
    }

    // From the sign-in to every share listed `mounted`; the run's end is awaited untimed.
    Seconds signInToMounted()
    {
        const auto started = std::chrono::steady_clock::now();
        testing::runToEnd(bench_.loop, bench_.state->signIn(id(), testing::LoopbackSharingDevice::account(),
                                                            testing::LoopbackSharingDevice::password, std::nullopt));
        if (!testing::runUntil(bench_.loop, [&] { return everyShareMounted(); }))
            throw std::runtime_error("the shares were not all mounted");
        const Seconds elapsed = std::chrono::steady_clock::now() - started;
        testing::runUntil(bench_.loop, [&] { return bench_.state->mountsInProgress->empty(); });
        return elapsed;
    }

    // The disconnect, which returns once every share is unmounted.
    Seconds disconnectToUnmounted(platform::netfs::NetworkFileSystem& fileSystem)
    {
        const auto started = std::chrono::steady_clock::now();
        testing::runToEnd(bench_.loop, bench_.state->disconnect(id()));
        const Seconds elapsed = std::chrono::steady_clock::now() - started;
        bench::waitUntilNoneListed(fileSystem);
        return elapsed;
    }

private:
    const std::string& id() const { return device_.device.deviceId; }

    bool everyShareMounted() const
    {
        const auto listed = bench_.state->deviceShares->find(id());
        return listed != bench_.state->deviceShares->end() && listed->second.size() == LoopbackShares::shares.size() &&
               std::ranges::all_of(listed->second, [](const Share& share) { return share.status == MountStatus::mounted; });
    }

    bench::BenchState bench_;
    testing::LoopbackSharingDevice device_;
};

// One iteration is one paired round: the sign-in until its three shares are mounted, against
// `gio mount` of the same shares with the credential on its standard input; everything is
// unmounted after each turn. `ratio` is the sign-in's time over gio's; the goal is 1.2 at most.
void BM_SignInToMounted(benchmark::State& state)
{
    auto* shared = LoopbackShares::forBenchmark(state);
    if (!shared)
        return;
    SharingState signingIn(*shared->server);
    asio::io_context loop;
    bench::PairedRounds rounds("signIn");
    for (auto _ : state)
        rounds.round(
            state,
            [&] {
                const auto time = signingIn.signInToMounted();
                signingIn.disconnectToUnmounted(*shared->fileSystem);
                return time;
            },
            [&] { return bench::mountWithGioThenUnmount(loop, *shared); });
    rounds.report(state);
}
BENCHMARK(BM_SignInToMounted)->Iterations(bench::smokeRun() ? 1 : 5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One iteration is one paired round: the disconnect of the signed-in device with its three shares
// mounted, against `gio mount -u` of the same shares mounted by gio. `ratio` is the disconnect's
// time over gio's.
void BM_DisconnectToUnmounted(benchmark::State& state)
{
    auto* shared = LoopbackShares::forBenchmark(state);
    if (!shared)
        return;
    SharingState signingIn(*shared->server);
    bench::PairedRounds rounds("disconnect");
    for (auto _ : state)
        rounds.round(
            state,
            [&] {
                signingIn.signInToMounted();
                return signingIn.disconnectToUnmounted(*shared->fileSystem);
            },
            [&] {
                bench::mountWithGio(*shared->server);
                bench::waitUntilAllListed(*shared->fileSystem);
                const auto time = bench::unmountWithGio(*shared->server);
                bench::waitUntilNoneListed(*shared->fileSystem);
                return time;
            });
    rounds.report(state);
}
BENCHMARK(BM_DisconnectToUnmounted)->Iterations(bench::smokeRun() ? 1 : 5)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
