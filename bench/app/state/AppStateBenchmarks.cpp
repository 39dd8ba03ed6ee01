/*
 * Measures two paths into the state's device list: rebuilding it from data already held, and
 * filling it from a live announcement. Both benchmarks start a BenchState and let its loop go idle
 * first, so startup work stays out of the figures. The first calls the rebuild directly and does
 * not turn the loop while timing; the second turns the loop until the list changes and keeps its
 * own clock beside the library's.
 */
#include "bench/SmokeRun.h"
#include "bench/app/state/BenchState.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SavedDevices.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>

namespace tovrin {
namespace {

using bench::BenchState;
using Seconds = std::chrono::duration<double>;

SavedDevice savedDevice(int index)
{
    const auto id = "saved-" + std::to_string(index);
    return testing::savedDevice(id, "Tovrin " + std::to_string(20 - index), id + ".local",
                                {"192.168.1." + std::to_string(index)});
}

// One rebuild of a list of 20 saved devices (half of them freshly probed) and 20 discovered ones.
void BM_RebuildDevices(benchmark::State& run)
{
    std::vector<SavedDevice> saved;
    for (int index = 0; index < 20; ++index)
        saved.push_back(savedDevice(index));
    BenchState bench;
    bench.start(false, saved);
    testing::runUntilIdle(bench.loop);
    auto& state = *bench.state;
    std::vector<IdentifiedDevice> discovered;
    for (int index = 0; index < 20; ++index) {
        const auto host = "found-" + std::to_string(index) + ".local";
        // Ids, hosts and addresses here share no value with the saved devices, so the two groups
        // do not overlap.
        discovered.emplace_back(host, host, std::vector<std::string>{"10.0.0." + std::to_string(index)},
                                "Found " + std::to_string(index), "found-" + std::to_string(index), "Tovrin Home", true,
                                std::nullopt);
    }
    state.mdnsIdentifiedCandidates.set(discovered);
    // Even indices 0 to 18 make ten probes, each with the id and address that savedDevice() gave
    // the same index.
    for (int index = 0; index < 20; index += 2)
        state.recordProbe("saved-" + std::to_string(index), "192.168.1." + std::to_string(index),
                          Tovrind::DiscoveryInfo{"saved-" + std::to_string(index), "Tovrin Kelpa", true});
    for (auto _ : run)
        state.rebuildDevices();
    benchmark::DoNotOptimize(state.devices->size());
}
BENCHMARK(BM_RebuildDevices)->Unit(benchmark::kMicrosecond);

// From discovery's first list with a device announced on a real avahi-daemon to the device's
// entry in the device list: identification and publishing, without avahi's own announcement time.
void BM_DiscoveryToListed(benchmark::State& run)
{
    std::string whyNot;
    auto sandbox = testing::AvahiSandbox::start(whyNot);
    if (!sandbox) {
        run.SkipWithError(("No avahi-daemon: " + whyNot).c_str());
        return;
    }
    BenchState bench;
    bench.start(true);
    testing::MultiHostDevice device{{sandbox->hostName()}};
    auto& state = *bench.state;
    testing::runUntilIdle(bench.loop);
    std::optional<std::chrono::steady_clock::time_point> publishedAt;
    // The handler already in place is captured before this one replaces it, and is called with
    // every list, so the state goes on working as before. Only the first list with an entry sets
    // the time, and it is taken before the state sees that list.
    state.discovery.setOnUpdate([&, listen = state.discovery.onUpdate()](const std::vector<Candidate>& candidates) {
        if (!candidates.empty() && !publishedAt)
            publishedAt = std::chrono::steady_clock::now();
        listen(candidates);
    });
    // Any entry satisfies this, so the list has to be empty when an iteration begins.
    const auto listed = [&] { return !state.devices->empty(); };
    Seconds total{0};
    int published = 0;
    for (auto _ : run) {
        publishedAt.reset();
        auto publisher = sandbox->publish("Tovrin Bench " + std::to_string(published), "_tovrin._tcp", 443,
                                          {"id=" + device.deviceId, "device=Tovrin Home", "onboarded=1"});
        // A listed device without a recorded time is refused too, as the time is dereferenced
        // below.
        if (!publisher || !testing::runUntil(bench.loop, listed) || !publishedAt) {
            run.SkipWithError("the announced device was not listed");
            return;
        }
        total += std::chrono::steady_clock::now() - *publishedAt;
        ++published;
        run.PauseTiming();
        // Withdraws the device and waits for the list to empty; a leftover entry would end the
        // next iteration's wait at once. The pause keeps this out of the library's time.
        publisher->stop();
        testing::runUntil(bench.loop, [&] { return state.devices->empty(); });
        run.ResumeTiming();
    }
    // The mean in seconds over the finished iterations: five that total 1.0 s give 0.2. The
    // library's own time also covers publishing and the wait for the announcement, which this
    // counter leaves out.
    run.counters["publish_to_listed_s"] = total.count() / published;
}
BENCHMARK(BM_DiscoveryToListed)->Unit(benchmark::kMillisecond)->Iterations(bench::smokeRun() ? 1 : 5)->UseRealTime();

}
}
