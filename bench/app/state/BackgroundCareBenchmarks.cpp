#include "bench/SmokeRun.h"
#include "bench/app/state/BenchState.h"
#include "core/Json.h"
#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/sessions/Keychain.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SavedDevices.h"
#include "tests/support/ScriptedFileSystem.h"
#include "tests/support/SimulatedAccounts.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using bench::BenchState;
using bench::smokeRun;
using Seconds = std::chrono::duration<double>;

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Signed-in devices on loopback whose accounts do not share files, so that a check is its
// requests and the shares mount nowhere.
struct SignedInDevices {
    explicit SignedInDevices(BenchState& bench, int count) : bench(bench)
    {
        platform::netfs::replaceSystemFileSystem(fileSystem);
        for (int index = 0; index < count; ++index) {
            const auto host = "192.168.7." + std::to_string(index + 1);
            auto& device = *devices.emplace_back(std::make_unique<testing::MultiHostDevice>(std::vector{host}));
            device.pin();
            auto& account = *accounts.emplace_back(std::make_unique<testing::SimulatedAccounts>(device.host(host)));
            account.add({"7", "Ada", "secret"});
            account.onAccountRequest("user.get", [](const std::string& id) {
                return testing::DeviceReply::result(
                    json::Json{{"userId", id}, {"name", "Ada"}, {"role", "admin"}, {"homePath", "/home/ada"},
                               {"sambaEnabled", false}, {"sambaUsername", "ada"},
                               {"wallpaper", {{"id", "dunes"}, {"brandColorHsl", "30 50% 50%"}}}}
                        .dump());
            });
            account.onAuthenticated("system.getIpAddresses", [host](const testing::ReceivedRequest&) {
                return testing::DeviceReply::result(json::Json::array({host}).dump());
            });
            const auto session = account.signIn(device.deviceId, "7", std::numeric_limits<std::int64_t>::max() / 2);
            testing::runOnOwnLoop(Keychain::setSession(session, device.deviceId));
            sessions.push_back(session);
            targets.emplace_back(device.deviceId, std::vector{host});
            bench.state->config.mutate([&](Config& config) { config.save(testing::savedDevice(device.deviceId, "Tovrin", host)); });
        }
    }
    ~SignedInDevices() { platform::netfs::replaceSystemFileSystem(nullptr); }

    // Until the launch has found every device online.
    bool online()
    {
        return testing::runUntil(bench.loop, [&] {
            return std::ranges::all_of(targets, [&](const Tovrind::Target& target) {
                const auto device = bench.state->device(target.deviceId);
                return device && device->reachability == DeviceReachability::online &&
                       bench.state->sessions->contains(target.deviceId);
            });
        });
    }

    BenchState& bench;
    std::shared_ptr<testing::ScriptedFileSystem> fileSystem = std::make_shared<testing::ScriptedFileSystem>();
    std::vector<std::unique_ptr<testing::MultiHostDevice>> devices;
    std::vector<std::unique_ptr<testing::SimulatedAccounts>> accounts;
    std::vector<Tovrind::Session> sessions;
    std::vector<Tovrind::Target> targets;
};

// One iteration is a health check of five signed-in devices, then the same requests sent
// directly, one after the other. `ratio` is the median of the check's time over theirs.
void BM_HealthCheck(benchmark::State& run)
{
    BenchState bench;
    bench.start(false);
    SignedInDevices signedIn(bench, 5);
    if (!signedIn.online()) {
        run.SkipWithError("the devices were not found online");
        return;
    }
    std::vector<double> ratios;
    for (auto _ : run) {
        const auto checkStart = std::chrono::steady_clock::now();
        testing::runToEnd(bench.loop, bench.state->runHealthCheck());
        const Seconds check = std::chrono::steady_clock::now() - checkStart;
        const auto directStart = std::chrono::steady_clock::now();
        for (std::size_t index = 0; index < signedIn.targets.size(); ++index) {
            const auto& target = signedIn.targets[index];
            const auto& session = signedIn.sessions[index];
            testing::runToEnd(bench.loop, Tovrind::user(target, session));
            testing::runToEnd(bench.loop, Tovrind::ipAddresses(target, session));
        }
        const Seconds direct = std::chrono::steady_clock::now() - directStart;
        ratios.push_back(check / direct);
        run.SetIterationTime(check.count());
    }
    run.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_HealthCheck)->Iterations(smokeRun() ? 1 : 9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Voluntary context switches of every thread of the process but this one: how often the
// layers' threads woke.
long threadWakeups()
{
    long total = 0;
    const auto self = std::to_string(gettid());
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir("/proc/self/task"), closedir);
    while (auto* entry = tasks ? readdir(tasks.get()) : nullptr) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self)
            continue;
        std::ifstream status("/proc/self/task/" + tid + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Runs the rest of a health check and its tail: the transport's timers of its requests, which
// fire up to their 10 s limit after the requests have ended. A smoke run leaves them to the idle
// window, whose figure it does not read.
void finishCheck(BenchState& bench)
{
    testing::runUntil(bench.loop, [&] { return !*bench.state->healthCheckRunning; });
    bench.loop.run_for(smokeRun() ? 1s : 11s);
}

// The state with three signed-in devices, left alone for 130 s of real time after its first
// check: main-loop handlers and layer-thread wakeups outside the health checks, per minute.
void BM_IdleWakeups(benchmark::State& run)
{
    BenchState bench;
    bench.start(false);
    SignedInDevices signedIn(bench, 3);
    if (!signedIn.online() || !testing::runUntil(bench.loop, [&] { return *bench.state->healthCheckRunning; })) {
        run.SkipWithError("the first health check did not run");
        return;
    }
    finishCheck(bench);
    const auto idle = smokeRun() ? 5s : 130s;
    long wakeups = 0;
    for (auto _ : run) {
        const auto end = std::chrono::steady_clock::now() + idle;
        long threadsBefore = threadWakeups();
        while (std::chrono::steady_clock::now() < end) {
            // Read before each handler: the one that starts a check wakes the devices' threads at once.
            const long threadsBeforeHandler = threadWakeups();
            wakeups += long(bench.loop.run_one_until(end));
            if (!*bench.state->healthCheckRunning)
                continue;
            // The handler that started the check counts; the check and what it wakes are the
            // work, not the idle cost.
            wakeups += threadsBeforeHandler - threadsBefore;
            finishCheck(bench);
            threadsBefore = threadWakeups();
        }
        wakeups += threadWakeups() - threadsBefore;
    }
    run.counters["wakeups_per_min"] = double(wakeups) / (Seconds(idle).count() / 60.0);
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// From a change of the network made in a namespace of the state's own to the start of the
// state's reaction, the monitor's quiet window included.
void BM_NetworkChangeReaction(benchmark::State& run)
{
    std::string whyNot;
    auto space = testing::NetworkNamespace::create(whyNot);
    if (!space) {
        run.SkipWithError(("No network namespace: " + whyNot).c_str());
        return;
    }
    testing::NetworkNamespace::Stay stay(*space);
    BenchState bench;
    bench.start(false);
    struct ReactionStart final : Observer {
        void fieldChanged(std::string_view field) override
        {
            if (field == "fallbackDiscoveryGeneration")
                at = std::chrono::steady_clock::now();
        }
        std::optional<std::chrono::steady_clock::time_point> at;
    } started;
    testing::runUntil(bench.loop, [] { return false; }, 1s);
    bench.state->registrar.addObserver(started);
    std::vector<double> reactions;
    int change = 0;
    for (auto _ : run) {
        started.at.reset();
        const auto address = "10.30.0." + std::to_string(++change) + "/32";
        if (!space->ipBatch({"addr add " + address + " dev lo"})) {
            run.SkipWithError("ip could not change the namespace");
            break;
        }
        const auto changed = std::chrono::steady_clock::now();
        if (!testing::runUntil(bench.loop, [&] { return started.at.has_value(); })) {
            run.SkipWithError("no reaction to the change");
            break;
        }
        reactions.push_back(Seconds(*started.at - changed).count());
        run.SetIterationTime(reactions.back());
        // The reaction ends before the next change is read.
        testing::runUntil(bench.loop, [] { return false; }, 500ms);
    }
    bench.state->registrar.removeObserver(started);
    if (!reactions.empty())
        run.counters["reaction_s"] = median(reactions);
}
BENCHMARK(BM_NetworkChangeReaction)->Iterations(smokeRun() ? 1 : 5)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
