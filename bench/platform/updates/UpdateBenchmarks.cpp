/*
 * Measures the two costly steps of taking an update: fetching its archive and checking the
 * archive's signature. Both benchmarks work on generated pseudo-random bytes. The download
 * benchmark serves them from a local HTTPS server and, in each round, times the updater's
 * download, then the curl command, then a flush of curl's file, and reports medians of the
 * per-round ratios. The signature benchmark writes and signs an archive before its loop, then
 * verifies it from disk while comparing the process's anonymous memory before and after.
 */
#include "bench/Median.h"
#include "bench/SmokeRun.h"
#include "core/Task.h"
#include "platform/http/LoopbackRoutes.h"
#include "platform/http/Session.h"
#include "platform/updates/ArchiveDownload.h"
#include "platform/updates/EdSignature.h"
#include "tests/support/AuthorityTrust.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/UpdateSigningKey.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using bench::median;
using bench::smokeRun;

// Also the length the finished download is checked against, so the served body and this size must
// stay equal.
const std::size_t archiveSize = (smokeRun() ? 2 : 32) * 1024 * 1024;

// A xorshift generator with a fixed start, so every run gets the same bytes. The start must not be
// zero, since shifts and xors of zero give zero for ever. Each step contributes only its lowest
// byte.
std::string archiveBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t value = 2463534242u;
    for (auto& byte : bytes) {
        value ^= value << 13;
        value ^= value >> 17;
        value ^= value << 5;
        byte = char(value);
    }
    return bytes;
}

std::chrono::duration<double> updaterDownload(asio::io_context& loop, http::Session& session,
                                              const updates::UpdateItem& item, const fs::path& directory)
{
    // The clock covers the size check too, which is a single lookup in the file system.
    const auto started = std::chrono::steady_clock::now();
    Task<fs::path> download(loop.get_executor(), updates::downloadArchive(session, item, directory,
                                                                       {.expectedLength = [](std::uint64_t) {},
                                                                        .received = [](std::uint64_t) {}}));
    // An io_context that ran out of work stays stopped, and run_one would then return at once
    // without running anything; the restart lets each round use the same loop.
    loop.restart();
    while (!download.isFinished())
        loop.run_one();
    if (fs::file_size(download.result()) != archiveSize)
        throw std::runtime_error("the download is incomplete");
    return std::chrono::steady_clock::now() - started;
}

// The same archive fetched by the curl command into a file.
std::chrono::duration<double> curlDownload(const std::vector<std::string>& command, const fs::path& log)
{
    // The time includes starting the curl process and waiting for its exit.
    const auto started = std::chrono::steady_clock::now();
    if (testing::ChildProcess::run(command, log) != 0)
        throw std::runtime_error("curl failed");
    return std::chrono::steady_clock::now() - started;
}

// How long the sync command takes to flush a file just written, as the updater does its archive.
std::chrono::duration<double> flush(const fs::path& file, const fs::path& log)
{
    const auto started = std::chrono::steady_clock::now();
    if (testing::ChildProcess::run({"sync", file.string()}, log) != 0)
        throw std::runtime_error("sync failed");
    return std::chrono::steady_clock::now() - started;
}

// A 32 MiB archive over HTTPS on loopback, downloaded into the cache by the updater and by the
// curl command line from the same server; throughput_ratio is the updater's throughput over
// curl's (the median of the rounds), synced_ratio the same over curl followed by a flush of its
// file, which the updater does too.
void BM_UpdateDownload(benchmark::State& state)
{
    if (auto missing = testing::missingProgram({"curl"})) {
        state.SkipWithError(missing->c_str());
        return;
    }
    asio::io_context loop;
    testing::TemporaryHome home;
    testing::SimulatedDevice server({.names = {"updates.tovrin.test"}});
    server.serveAs("updates.tovrin.test");
    const std::string bytes = archiveBytes(archiveSize);
    // Each request gets its own copy of the body, a cost that the updater and curl both meet.
    server.onPath("/archive.tar", [&bytes](const testing::ReceivedRequest&) {
        testing::DeviceReply reply;
        reply.body = bytes;
        reply.framing = testing::DeviceReply::Framing::contentLength;
        return reply;
    });
    auto session = http::Session::make(loop.get_executor(), http::SessionConfiguration{},
                                       std::make_shared<testing::AuthorityTrust>(server.authority().certificate()));
    updates::UpdateItem item;
    item.version = "119";
    item.build = 119;
    item.url = "https://updates.tovrin.test/archive.tar";
    item.length = archiveSize;

    const fs::path authority = home.path() / "authority.pem";
    std::ofstream(authority) << server.authority().pem();
    const fs::path curlCopy = home.path() / "curl-archive";
    // `--connect-to` changes only where the connection goes, so the certificate is still checked
    // against the name in the URL. `--fail` turns an HTTP error into a non-zero exit, which ends
    // the benchmark instead of timing an error page.
    const std::vector<std::string> curl{"curl", "--silent", "--fail", "--cacert", authority.string(), "--connect-to",
                                        "updates.tovrin.test:443:127.0.0.1:" + std::to_string(server.httpsPort()),
                                        "--output", curlCopy.string(), item.url};

    std::vector<double> ratios;
    std::vector<double> syncedRatios;
    for (auto _ : state) {
        const auto ours = updaterDownload(loop, *session, item, home.path() / "download");
        const auto theirs = curlDownload(curl, home.path() / "curl.log");
        // Must follow curl's turn, since it flushes the copy curl has just written.
        const auto flushed = flush(curlCopy, home.path() / "sync.log");
        // For equal sizes, the ratio of throughputs is the inverse ratio of times. With 0.10 s for
        // the updater, 0.08 s for curl and 0.04 s for the flush, the two figures are 0.8 and 1.2;
        // above 1 the updater is faster.
        ratios.push_back(theirs / ours);
        syncedRatios.push_back((theirs + flushed) / ours);
        // Overwritten each round, so these two show the last round, unlike the medians below. 32
        // MiB in 0.1 s gives 320.
        state.counters["updater_mb_per_s"] = double(archiveSize) / (1 << 20) / ours.count();
        state.counters["curl_mb_per_s"] = double(archiveSize) / (1 << 20) / theirs.count();
    }
    state.counters["throughput_ratio"] = median(ratios);
    state.counters["synced_ratio"] = median(syncedRatios);
    // Cancelling may leave handlers queued on the loop; poll runs those that are ready, without
    // waiting, while the session and the loop still exist.
    session->invalidateAndCancel();
    loop.restart();
    loop.poll();
    http::testing::removeLoopbackRoutes();
}
// The reported time spans a whole round, the updater, curl and the flush together, so the
// comparison is in the counters.
BENCHMARK(BM_UpdateDownload)->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 7);

// The process's own memory (anonymous pages): a mapped file's pages are the page cache's, not
// a cost of the verification.
double anonymousResidentMegabytes()
{
    // The kernel gives the figure in kB after the eight-character label; stod skips the blanks
    // before the number and stops at the unit. 51200 kB becomes 50. Without such a line the result
    // is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssAnon:"))
            return std::stod(line.substr(8)) / 1024;
    return 0;
}

// The signature check of a 200 MiB archive; rss_growth_mb is what the process's own memory grows
// while it runs.
void BM_UpdateVerify(benchmark::State& state)
{
    const std::size_t size = (smokeRun() ? 8 : 200) * 1024 * 1024;
    testing::TemporaryHome home;
    const testing::UpdateSigningKey key;
    const fs::path archive = home.path() / "archive";
    std::string signature;
    {
        // The block releases this copy of the archive before the first memory reading. The
        // temporary stream closes at the end of its statement, so the whole file is written before
        // it is verified.
        const std::string bytes = archiveBytes(size);
        std::ofstream(archive, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        signature = key.sign(bytes);
    }
    const auto publicKey = key.publicKey();
    double growth = 0;
    for (auto _ : state) {
        const double before = anonymousResidentMegabytes();
        if (!updates::verifyEdSignature(publicKey, signature, archive)) {
            state.SkipWithError("the signature did not verify");
            return;
        }
        // Keeps the largest growth of any iteration. Starting from 0, it ignores an iteration in
        // which memory shrank: 40 to 43 counts as 3, 43 to 41 changes nothing.
        growth = std::max(growth, anonymousResidentMegabytes() - before);
    }
    state.counters["rss_growth_mb"] = growth;
}
BENCHMARK(BM_UpdateVerify)->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 3);

}
}
