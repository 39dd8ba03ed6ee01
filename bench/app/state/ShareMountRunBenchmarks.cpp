#include "bench/SmokeRun.h"
#include "bench/app/state/BenchState.h"
#include "core/Json.h"
#include "kit/api/sessions/Keychain.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SavedDevices.h"
#include "tests/support/ScriptedFileSystem.h"
#include "tests/support/SimulatedAccounts.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace tovrin {
namespace {

using bench::BenchState;
using bench::smokeRun;
using Seconds = std::chrono::duration<double>;

// Takes a copy of the device list once per turn of the loop after a change, as the interface's
// snapshots do, so that the run pays for what the views are handed.
class Publication final : public Observer {
public:
    Publication(asio::io_context& loop, AppState& state) : loop_(loop), state_(state)
    {
        state_.registrar.addObserver(*this);
    }
    ~Publication() override { state_.registrar.removeObserver(*this); }

    void fieldChanged(std::string_view) override
    {
        if (std::exchange(scheduled_, true))
            return;
        // The loop may run on after this publication is gone, while the state shuts down.
        asio::post(loop_, [this, alive = std::weak_ptr(alive_)] {
            if (alive.expired())
                return;
            scheduled_ = false;
            benchmark::DoNotOptimize(std::vector<Device>(*state_.devices));
        });
    }

private:
    asio::io_context& loop_;
    AppState& state_;
    bool scheduled_ = false;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// A signed-in device on loopback that shares `count` folders, none of which mounts: every mount
// of a run fails at once, so that a run is the state's own work for each share.
struct UnservedShares {
    UnservedShares(BenchState& bench, int count) : bench(bench)
    {
        platform::netfs::replaceSystemFileSystem(fileSystem);
        fileSystem->answerMounts({.status = 2, .mountPoints = {}, .failure = "unserved"});
        device.pin();
        accounts.add({"7", "Ada", "secret"});
        accounts.onAccountRequest("user.get", [](const std::string& id) {
            return testing::DeviceReply::result(
                json::Json{{"userId", id}, {"name", "Ada"}, {"role", "admin"}, {"homePath", "/home/ada"},
                           {"sambaEnabled", true}, {"sambaUsername", "ada"},
                           {"wallpaper", {{"id", "dunes"}, {"brandColorHsl", "30 50% 50%"}}}}
                    .dump());
        });
        json::Json shares = json::Json::array();
        for (int index = 0; index < count; ++index) {
            const auto name = "Share " + std::to_string(index);
            shares.push_back({{"name", name}, {"path", "/srv/" + name}, {"sharename", name}});
        }
        accounts.onAuthenticated("files.shares", [listed = shares.dump()](const testing::ReceivedRequest&) {
            return testing::DeviceReply::result(listed);
        });
        accounts.onAuthenticated("files.sharePassword", [](const testing::ReceivedRequest&) {
            return testing::DeviceReply::result("\"smb-secret\"");
        });
        const auto session = accounts.signIn(device.deviceId, "7", std::numeric_limits<std::int64_t>::max() / 2);
        testing::runOnOwnLoop(Keychain::setSession(session, device.deviceId));
        bench.state->config.mutate(
            [&](Config& config) { config.save(testing::savedDevice(device.deviceId, "Tovrin", host)); });
    }
    ~UnservedShares() { platform::netfs::replaceSystemFileSystem(nullptr); }

    // Until the launch found the device signed in and its own first run has ended.
    bool settled(std::size_t count)
    {
        return testing::runUntil(bench.loop, [&] {
            const auto listed = bench.state->deviceShares->find(device.deviceId);
            return bench.state->sessions->contains(device.deviceId) && listed != bench.state->deviceShares->end() &&
                   listed->second.size() == count && !bench.state->mountsInProgress->contains(device.deviceId);
        });
    }

    Seconds run()
    {
        const auto started = std::chrono::steady_clock::now();
        testing::runToEnd(bench.loop, bench.state->syncShares(device.deviceId, true));
        return std::chrono::steady_clock::now() - started;
    }

    BenchState& bench;
    const std::string host = "192.168.9.1";
    std::shared_ptr<testing::ScriptedFileSystem> fileSystem = std::make_shared<testing::ScriptedFileSystem>();
    testing::MultiHostDevice device{{host}};
    testing::SimulatedAccounts accounts{device.host(host)};
};

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

// One iteration is a run of mounts over 500 shares and one over 5000, each on a state of its own,
// every mount failing at once. `ratio` is the median of the large run's time over the small one's:
// ten times the shares should take about ten times as long.
void BM_ShareMountRunScaling(benchmark::State& run)
{
    const int few = smokeRun() ? 50 : 500;
    const int many = few * 10;
    std::vector<double> fewTimes;
    std::vector<double> manyTimes;
    std::vector<double> ratios;
    for (auto _ : run) {
        Seconds times[2];
        for (const int index : {0, 1}) {
            const int count = index == 0 ? few : many;
            BenchState bench;
            bench.start(false);
            Publication publication(bench.loop, *bench.state);
            UnservedShares device(bench, count);
            if (!device.settled(std::size_t(count))) {
                run.SkipWithError("the device's first run did not end");
                return;
            }
            times[index] = device.run();
        }
        fewTimes.push_back(times[0].count());
        manyTimes.push_back(times[1].count());
        ratios.push_back(times[1] / times[0]);
        run.SetIterationTime(times[1].count());
    }
    run.counters["run_s_" + std::to_string(few)] = median(fewTimes);
    run.counters["run_s_" + std::to_string(many)] = median(manyTimes);
    run.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_ShareMountRunScaling)->Iterations(smokeRun() ? 1 : 5)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
