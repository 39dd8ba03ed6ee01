#include "core/Cancellation.h"
#include "core/Clock.h"
#include "kit/devices/NativeEndpointResolver.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <map>

namespace tovrin {
namespace {

using namespace std::chrono_literals;

constexpr Duration fastestHost = 20ms;

// Every host verifies after its own fixed delay; the fastest is listed last.
struct DelayedHosts {
    explicit DelayedHosts(int count)
    {
        for (int index = 0; index < count; ++index) {
            std::string host = "192.168.1." + std::to_string(index + 1);
            delays[host] = index == count - 1 ? fastestHost : fastestHost + (index + 1) * 2ms;
            hosts.push_back(std::move(host));
        }
    }

    EndpointVerifier verifier() const
    {
        return [this](std::string host, std::string) { return verify(delays.at(host)); };
    }

    static asio::awaitable<EndpointVerification> verify(Duration delay)
    {
        try {
            co_await sleepFor(delay);
        } catch (const CancellationError&) {
            co_return EndpointVerification::unavailable();
        }
        co_return EndpointVerification::verified();
    }

    std::vector<std::string> hosts;
    std::map<std::string, Duration> delays;
};

// A race from scratch over the given number of hosts; `ratio` is the race time over the
// fastest host's delay.
void BM_ResolveRace(benchmark::State& state)
{
    const DelayedHosts delayed(int(state.range(0)));
    const Tovrind::Target target("device-1", delayed.hosts);
    asio::io_context loop;
    Duration total{};
    for (auto _ : state) {
        NativeEndpointResolver resolver;
        const auto started = std::chrono::steady_clock::now();
        Task<std::string> race(loop.get_executor(), [&resolver, &target, verify = delayed.verifier()]() {
            return resolver.resolve(target, std::nullopt, verify);
        });
        loop.restart();
        loop.run();
        const Duration elapsed = std::chrono::steady_clock::now() - started;
        benchmark::DoNotOptimize(race.result());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        total += elapsed;
    }
    state.counters["ratio"] = std::chrono::duration<double>(total).count()
        / (double(state.iterations()) * std::chrono::duration<double>(fastestHost).count());
}
BENCHMARK(BM_ResolveRace)->Arg(2)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMillisecond);

// A resolve answered by the remembered winner, with no verification at all.
void BM_ResolveCached(benchmark::State& state)
{
    asio::io_context loop;
    NativeEndpointResolver resolver;
    const DelayedHosts delayed(3);
    const Tovrind::Target target("device-1", delayed.hosts);
    Task<void> resolving(loop.get_executor(), [&]() -> asio::awaitable<void> {
        // The first resolve races and remembers the winner; the measured ones find it.
        co_await resolver.resolve(target, std::nullopt, delayed.verifier());
        for (auto _ : state)
            benchmark::DoNotOptimize(co_await resolver.resolve(target, std::nullopt, delayed.verifier()));
    });
    loop.run();
    resolving.result();
}
BENCHMARK(BM_ResolveCached);

}
}
