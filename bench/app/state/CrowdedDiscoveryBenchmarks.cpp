#include "bench/HeapInUse.h"
#include "bench/SmokeRun.h"
#include "bench/app/state/BenchState.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/HangGuard.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using bench::BenchState;
using bench::heapMegabytesInUse;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

long threadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return long(std::distance(begin(tasks), end(tasks)));
}

struct Crowd {
    double secondsToList = 0;
    double megabytes = 0;
    long threadsAdded = 0;
    double quitSeconds = 0;
};

// `count` devices, each under a host name of its own, announced over mDNS at once to a state that
// had none: the time from the announcements to the list of all of them, the state's memory then
// (the heap it held at the start plus what discovery added, without the simulated devices' own
// making), the threads discovery added, and the state's shut-down after it. The heap, not the
// resident size: under a sanitizer that counts every freed block its quarantine keeps.
std::optional<Crowd> discover(testing::AvahiSandbox& sandbox, int count, std::string& whyNot)
{
    BenchState bench;
    const double before = heapMegabytesInUse();
    bench.start(true);
    testing::runUntilIdle(bench.loop);
    const double stateAlone = heapMegabytesInUse() - before;
    const auto hostName = [&](int index) {
        return "crowd-" + std::to_string(count) + "-" + std::to_string(index) + ".local";
    };
    std::vector<std::unique_ptr<testing::MultiHostDevice>> devices;
    for (int index = 0; index < count; ++index)
        devices.push_back(std::make_unique<testing::MultiHostDevice>(std::vector{hostName(index)}));
    auto& state = *bench.state;
    bench.loop.run_for(std::chrono::milliseconds(100));
    const long threadsAtStart = threadCount();
    const double memoryAtStart = heapMegabytesInUse();

    std::vector<testing::AvahiSandbox::Service> services;
    for (int index = 0; index < count; ++index) {
        const auto& device = *devices[std::size_t(index)];
        services.push_back({.name = "Tovrin Crowd " + std::to_string(count) + " " + std::to_string(index),
                            .type = "_tovrin._tcp",
                            .port = 443,
                            .txt = {"id=" + device.deviceId, "device=Tovrin Home", "onboarded=1"},
                            .host = hostName(index)});
    }
    const auto announced = SteadyClock::now();
    auto publishers = sandbox.publishAll(services);
    if (!publishers) {
        whyNot = "the devices were not announced";
        return std::nullopt;
    }
    long threadsMost = threadsAtStart;
    const bool listed = testing::runUntil(
        bench.loop,
        [&] {
            threadsMost = std::max(threadsMost, threadCount());
            return state.devices->size() == std::size_t(count);
        },
        testing::hangGuard);
    if (!listed) {
        whyNot = std::to_string(state.devices->size()) + " of " + std::to_string(count) + " devices were listed";
        return std::nullopt;
    }
    Crowd crowd{.secondsToList = Seconds(SteadyClock::now() - announced).count(),
                .megabytes = stateAlone + heapMegabytesInUse() - memoryAtStart,
                .threadsAdded = threadsMost - threadsAtStart};
    const auto quitting = SteadyClock::now();
    testing::runToEnd(bench.loop, state.shutdown());
    bench.state.reset();
    crowd.quitSeconds = Seconds(SteadyClock::now() - quitting).count();
    publishers->stop();
    return crowd;
}

// 200 devices announced over a real avahi-daemon against 20 (50 against 5 in a smoke run), each
// crowd to a state of its own, in one run. Sound: time_ratio ≤ 2, memory_ratio ≤ 1.25, the
// threads discovery adds the same for both, and quit_seconds ≤ 1.
void BM_CrowdedDiscovery(benchmark::State& run)
{
    std::string whyNot;
    auto sandbox = testing::AvahiSandbox::start(whyNot);
    if (!sandbox) {
        run.SkipWithError(("No avahi-daemon: " + whyNot).c_str());
        return;
    }
    const int small = bench::smokeRun() ? 5 : 20;
    const int large = bench::smokeRun() ? 50 : 200;
    for (auto _ : run) {
        const auto few = discover(*sandbox, small, whyNot);
        const auto many = few ? discover(*sandbox, large, whyNot) : std::nullopt;
        if (!many) {
            run.SkipWithError(whyNot.c_str());
            return;
        }
        run.counters["time_ratio"] = many->secondsToList / few->secondsToList;
        run.counters["memory_ratio"] = many->megabytes / few->megabytes;
        run.counters["seconds_to_list_" + std::to_string(small)] = few->secondsToList;
        run.counters["seconds_to_list_" + std::to_string(large)] = many->secondsToList;
        run.counters["state_mb_" + std::to_string(small)] = few->megabytes;
        run.counters["state_mb_" + std::to_string(large)] = many->megabytes;
        run.counters["threads_added_" + std::to_string(small)] = double(few->threadsAdded);
        run.counters["threads_added_" + std::to_string(large)] = double(many->threadsAdded);
        run.counters["quit_seconds"] = std::max(few->quitSeconds, many->quitSeconds);
    }
}
BENCHMARK(BM_CrowdedDiscovery)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}
}
