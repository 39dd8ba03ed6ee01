#include "bench/SmokeRun.h"
#include "core/Task.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "platform/http/URL.h"
#include "tests/support/PinnedDevice.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tovrin {
namespace {

using testing::DeviceReply;

constexpr int callsPerRound = 200;
constexpr auto procedureURL = "https://tovrin.local/trpc/user.listAccounts";

DeviceReply accountList()
{
    return DeviceReply::result(R"([{"userId":"0","name":"Ada","wallpaper":{"id":"w1","brandColorHsl":"1 2% 3%"}},{"userId":"1","name":"Bo","wallpaper":{"id":"w2","brandColorHsl":"4 5% 6%"}}])");
}

std::chrono::duration<double> pooledRound(asio::io_context& loop, const std::string& deviceId)
{
    auto started = std::chrono::steady_clock::now();
    Task<void> calls(loop.get_executor(), [](std::string deviceId) -> asio::awaitable<void> {
        for (int call = 0; call < callsPerRound; ++call) {
            auto reply = co_await LocalHTTPSSessionPool::shared().data(
                platform::http::Request(*platform::http::URL::parse(procedureURL)), deviceId);
            benchmark::DoNotOptimize(reply);
        }
    }(deviceId));
    // One handler at a time, so the round ends the moment its last call does.
    loop.restart();
    while (!calls.isFinished())
        loop.run_one();
    calls.result();
    return std::chrono::steady_clock::now() - started;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The same calls on one reused easy handle, which keeps its connection: the floor for any
// client of curl.
std::chrono::duration<double> bareRound(CURL* easy)
{
    std::string body;
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    auto started = std::chrono::steady_clock::now();
    for (int call = 0; call < callsPerRound; ++call) {
        body.clear();
        if (curl_easy_perform(easy) != CURLE_OK)
            throw std::runtime_error("bare call failed");
        benchmark::DoNotOptimize(body);
    }
    return std::chrono::steady_clock::now() - started;
}

// 200 sequential user.listAccounts-shaped calls through a pooled pinned session, timed beside
// the same calls on a bare reused curl handle against the same device.
void BM_PooledProcedureCalls(benchmark::State& state)
{
    // Declared first: the pooled sessions that the device's end forgets still use the loop.
    asio::io_context loop;
    testing::PinnedDevice pinned;
    pinned.device.replyTo("user.listAccounts", {accountList()});

    const std::string authority = pinned.device.authority().pem();
    const std::string route = "tovrin.local:443:127.0.0.1:" + std::to_string(pinned.device.httpsPort());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> routes(curl_slist_append(nullptr, route.c_str()),
                                                                      curl_slist_free_all);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    curl_blob anchor{const_cast<char*>(authority.data()), authority.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy.get(), CURLOPT_URL, procedureURL);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECT_TO, routes.get());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO_BLOB, &anchor);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collect);

    // Each iteration is a round of both; the median of the rounds' ratios keeps a burst of load
    // from other processes, which slows one round of either kind, out of the figure.
    std::vector<double> ratios;
    std::chrono::duration<double> pooled{0}, bare{0};
    std::size_t pooledHandshakes = 0;
    for (auto _ : state) {
        const auto before = pinned.device.tlsHandshakes();
        const auto pooledTime = pooledRound(loop, pinned.deviceId);
        pooledHandshakes += pinned.device.tlsHandshakes() - before;
        const auto bareTime = bareRound(easy.get());
        ratios.push_back(pooledTime / bareTime);
        pooled += pooledTime;
        bare += bareTime;
    }
    std::ranges::sort(ratios);
    const std::size_t middle = ratios.size() / 2;
    state.counters["ratio"] = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.counters["tls_handshakes"] = double(pooledHandshakes);
    state.counters["pooled_ms_per_round"] = 1000 * pooled.count() / double(state.iterations());
    state.counters["bare_ms_per_round"] = 1000 * bare.count() / double(state.iterations());
}
BENCHMARK(BM_PooledProcedureCalls)->Unit(benchmark::kMillisecond)->Iterations(bench::smokeRun() ? 1 : 25);

}
}
