/*
 * Times the photo backup ledger on a made-up library: storing an inventory into an empty ledger,
 * storing the same one again, and asking for the next batch of work. The two inventory benchmarks
 * share replaceInventory(), which times the ledger by hand and then a bare SQLite insert of the
 * same candidates, and reports the ratio. Databases live in a temporary folder that is removed
 * with its object, so that object must outlive the connections to them.
 */
#include "bench/SmokeRun.h"
#include "kit/photobackup/PhotoBackupLedger.h"
#include "kit/photobackup/SQLiteConnection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tovrin {
namespace {

using bench::smokeRun;

// A large library; a smoke run's still gives nextAssetWork() its 50 assets to offer.
const int assetCount = smokeRun() ? 2'000 : 100'000;
const std::string device = "device-1";

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-bench-XXXXXX").string();
        // mkdtemp() writes the chosen name over the X's in this buffer, so the pattern becomes the
        // path.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<PhotoBackupLedger::AssetCandidate> library()
{
    std::vector<PhotoBackupLedger::AssetCandidate> candidates;
    candidates.reserve(assetCount);
    for (int index = 0; index < assetCount; ++index) {
        char identifier[64];
        // The unsigned product wraps at 32 bits and scatters the prefixes: 0, 1 and 2 give
        // 00000000, 9E3779B1 and 3C6EF362. The identifiers thus do not arrive in sorted order. One
        // takes 43 characters here, well within the buffer.
        std::snprintf(identifier, sizeof identifier, "%08X-4C1B-4E2A-9F3D-%012d/L0/001", index * 2654435761u, index);
        auto date = Date::fromSecondsSince1970(1'500'000'000.0 + index * 60.0);
        // Every tenth candidate has media type 2. The dates lie a minute apart, and creation and
        // modification are the same.
        candidates.push_back({identifier, index % 10 == 0 ? 2 : 1, date, date});
    }
    return candidates;
}

std::unique_ptr<PhotoBackupLedger> openLedger(const std::filesystem::path& url)
{
    auto ledger = PhotoBackupLedger::open(url);
    if (!ledger)
        throw std::runtime_error("cannot open the ledger");
    return ledger;
}

// The same rows written the plainest way: one transaction, one reused statement.
double bareInsertSeconds(const std::filesystem::path& url,
                         const std::vector<PhotoBackupLedger::AssetCandidate>& candidates)
{
    openLedger(url); // the same schema and journal
    auto db = SQLiteConnection::open(url);
    // Opening the database is left out of the time; preparing the statement and committing the
    // transaction are in it.
    auto start = std::chrono::steady_clock::now();
    db->transaction([&] {
        auto insert = db->prepare("INSERT INTO photo_assets\n"
                                  "\t(deviceId, localIdentifier, mediaType, revision, state, creationDate, "
                                  "modificationDate,\n\t\tcontentVersionDate, inventoryGeneration)\n"
                                  "VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)");
        for (const auto& candidate : candidates) {
            // Eight values for eight placeholders; the ninth column, `revision`, is the literal 1
            // in the statement.
            insert.bindAll(device, candidate.localIdentifier, candidate.mediaType, 0,
                           candidate.creationDate.secondsSince1970(), candidate.modificationDate.secondsSince1970(),
                           candidate.modificationDate.secondsSince1970(), 1);
            insert.run();
            // A statement that has run must be reset before it can be bound again for the next
            // row.
            insert.reset();
        }
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Body>
double secondsOf(Body body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void replaceInventory(benchmark::State& state, bool unchanged)
{
    auto candidates = library();
    double ours = 0;
    double bare = 0;
    int round = 0;
    for (auto _ : state) {
        // A new folder per round, so no round finds rows of an earlier one. It is declared before
        // the ledger, which is therefore closed before the files are removed.
        TemporaryFolder folder;
        auto ledger = openLedger(folder.path() / "photo-backup.sqlite");
        // This untimed pass stores the same candidates, so the timed one below finds their rows
        // already there.
        if (unchanged)
            ledger->replaceInventory(candidates, device, {1});
        double seconds = secondsOf([&] { ledger->replaceInventory(candidates, device, {2}); });
        state.SetIterationTime(seconds);
        ours += seconds;
        // The number gives each bare run its own file and serves below as the count of rounds. The
        // bare run inserts into an empty table even when `unchanged` is set.
        bare += bareInsertSeconds(folder.path() / ("bare-" + std::to_string(round++) + ".sqlite"), candidates);
    }
    // A ratio of totals, not a mean of ratios: 3 s against 2 s gives 1.5. The bare time is a mean
    // per round: 2.5 s over 5 rounds gives 500 ms.
    state.counters["ratio"] = ours / bare;
    state.counters["bare_ms"] = benchmark::Counter(bare * 1000 / double(round));
}

void BM_ReplaceInventoryFresh(benchmark::State& state)
{
    replaceInventory(state, false);
}
// With manual time the benchmark counts just the seconds handed to SetIterationTime(), not the
// folder, the set-up or the bare insert.
BENCHMARK(BM_ReplaceInventoryFresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 5);

void BM_ReplaceInventoryUnchanged(benchmark::State& state)
{
    replaceInventory(state, true);
}
BENCHMARK(BM_ReplaceInventoryUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smokeRun() ? 1 : 5);

void BM_NextAssetWork(benchmark::State& state)
{
    TemporaryFolder folder;
    auto url = folder.path() / "photo-backup.sqlite";
    auto ledger = openLedger(url);
    ledger->replaceInventory(library(), device, {});
    // Most of a library is backed up; the query must not walk those rows.
    SQLiteConnection::open(url)->execute("UPDATE photo_assets SET state = 2 WHERE rowid % 20 != 0");
    for (auto _ : state) {
        auto work = ledger->nextAssetWork(device, true, true, 50);
        // About one row in twenty keeps its first state, some 5,000 of 100,000 or 100 of 2,000, so
        // a full batch of 50 is expected. A shorter one would make the timing meaningless and is
        // reported as an error.
        if (work.size() != 50)
            state.SkipWithError("the ledger offered too little work");
        benchmark::DoNotOptimize(work);
    }
}
BENCHMARK(BM_NextAssetWork)->Unit(benchmark::kMicrosecond);

}
}

