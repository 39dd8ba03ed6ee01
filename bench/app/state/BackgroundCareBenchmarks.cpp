/*
 * Times an AppState at two jobs: a health check of its saved devices, and its reaction to a
 * changed network. The first is set against direct requests on the same loop, and the second adds
 * an address in a namespace and waits until an observer sees a field change. In both, the
 * benchmark's own thread runs `bench.loop`, the state is started before anything is registered
 * with it, and the launch is given time to finish before timing begins. Both report manual times
 * and put a median in a counter.
 */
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


#include <algorithm>
#include <chrono>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using bench::BenchState;
using bench::smokeRun;
using Seconds = std::chrono::duration<double>;

// Works on a copy, so the caller's order stays as it was. An even count gives the upper of the two
// middle values: {1, 2, 3, 4} reads index 2 and answers 3. `values` must not be empty, as index 0
// would then be out of range.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Signed-in devices on loopback whose accounts do not share files, so that a check is its
// requests and the shares mount nowhere.
struct SignedInDevices {
    // `bench` must have been started, because each device is saved through `bench.state`.
    explicit SignedInDevices(BenchState& bench, int count) : bench(bench)
    {
        // Put in place before the first device is saved, so that the state does not meet a device
        // while another file system is active.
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
            // Uses a loop of its own rather than `bench.loop`, and has stored the session before
            // the device is saved below.
            testing::runOnOwnLoop(Keychain::setSession(session, device.deviceId));
            // Sessions and targets are appended in step: BM_HealthCheck pairs them by index.
            sessions.push_back(session);
            targets.emplace_back(device.deviceId, std::vector{host});
            // Saved last, when the device's replies are scripted and its session is in the
            // Keychain, so a state that reacts to the new entry finds both.
            bench.state->config.mutate([&](Config& config) { config.save(testing::savedDevice(device.deviceId, "Tovrin", host)); });
        }
    }
    // In BM_HealthCheck this object is declared after the BenchState, so this runs before the
    // state is shut down.
    ~SignedInDevices() { platform::netfs::replaceSystemFileSystem(nullptr); }

    // Until the launch has found every device online.
    bool online()
    {
        // Reachability alone is not enough: a check timed before the state holds a device's
        // session would not match the signed-in requests it is compared with. The lookup can also
        // still come back empty.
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
    // Held by pointer, so that a device stays at its address while the vector grows.
    std::vector<std::unique_ptr<testing::MultiHostDevice>> devices;
    // Declared after `devices` and so destroyed before them, since each entry was built on a host
    // of its device.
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
        // Two requests to each of five devices make ten, each finished before the next starts. A
        // check of 30 ms against 60 ms here gives a ratio of 0.5.
        const auto directStart = std::chrono::steady_clock::now();
        for (std::size_t index = 0; index < signedIn.targets.size(); ++index) {
            const auto& target = signedIn.targets[index];
            const auto& session = signedIn.sessions[index];
            testing::runToEnd(bench.loop, Tovrind::user(target, session));
            testing::runToEnd(bench.loop, Tovrind::ipAddresses(target, session));
        }
        const Seconds direct = std::chrono::steady_clock::now() - directStart;
        ratios.push_back(check / direct);
        // Only the check counts as the iteration's time; the direct requests show up in the ratio
        // alone.
        run.SetIterationTime(check.count());
    }
    // Not empty here: at least one iteration is run, and the loop has no early exit.
    run.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_HealthCheck)->Iterations(smokeRun() ? 1 : 9)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    // Entered before the state is made, because a socket belongs to the network namespace its
    // thread was in when it was opened. Being declared first, it is also left only after the state
    // has shut down.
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
    // The condition is never true, so the loop runs for the whole second and the launch's own
    // changes pass before the observer is added.
    testing::runUntil(bench.loop, [] { return false; }, 1s);
    bench.state->registrar.addObserver(started);
    std::vector<double> reactions;
    int change = 0;
    for (auto _ : run) {
        // Drops a time recorded during the previous iteration's pause, which would otherwise end
        // the wait at once.
        started.at.reset();
        const auto address = "10.30.0." + std::to_string(++change) + "/32";
        if (!space->ipBatch({"addr add " + address + " dev lo"})) {
            run.SkipWithError("ip could not change the namespace");
            // Leaves the loop rather than the function, so that the observer is still removed and
            // earlier reactions are still reported.
            break;
        }
        // Read after the command has returned, which keeps the running time of `ip` out of the
        // reaction.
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
    // `started` is destroyed before `bench`, whose destructor still runs the state's shutdown, so
    // the registration must end here.
    bench.state->registrar.removeObserver(started);
    // Empty when the first iteration failed, and median() needs a value.
    if (!reactions.empty())
        run.counters["reaction_s"] = median(reactions);
}
BENCHMARK(BM_NetworkChangeReaction)->Iterations(smokeRun() ? 1 : 5)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
