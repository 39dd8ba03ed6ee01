#pragma once

#include "platform/netfs/GvfsFileSystem.h"
#include "tests/support/GvfsSession.h"
#include "tests/support/SambaShareServer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::bench {

using Seconds = std::chrono::duration<double>;

// smbd and gvfs for the whole run, serving `shares`: GLib reads the session's folders once per
// process. Mounts of 127.0.0.1 go to smbd, through a gvfs file system that is the system one.
struct LoopbackShares {
    static inline const std::vector<std::string> shares = {"Photos", "My Files", "Docs"};

    std::string whyNot;
    std::unique_ptr<testing::SambaShareServer> server;
    std::unique_ptr<testing::GvfsSession> session;
    std::shared_ptr<platform::netfs::GvfsFileSystem> fileSystem;

    // The services of the run; nothing, with the benchmark failed, where the machine cannot run them.
    static LoopbackShares* forBenchmark(benchmark::State& state);
    ~LoopbackShares();

private:
    LoopbackShares();
};

// Waits until the file system lists every share: gio's mounts reach it a moment after gio has ended.
void waitUntilAllListed(platform::netfs::NetworkFileSystem& fileSystem);
// Waits until every share is listed, then unmounts them all.
void unmountAll(asio::io_context& loop, platform::netfs::NetworkFileSystem& fileSystem);
// Waits until the file system lists no share any more.
void waitUntilNoneListed(platform::netfs::NetworkFileSystem& fileSystem);

// `gio mount` of every share, the credential given on its standard input, one after the other.
Seconds mountWithGio(const testing::SambaShareServer& server);
// mountWithGio(), then everything unmounted again untimed.
Seconds mountWithGioThenUnmount(asio::io_context& loop, const LoopbackShares& shares);
// `gio mount -u` of every share, one after the other.
Seconds unmountWithGio(const testing::SambaShareServer& server);

// Rounds of two turns, ours and a yardstick's (gio's unless named otherwise), against the same
// smbd and gvfsd; which goes first alternates from round to round. `ratio` is the median of the
// rounds' time of ours over the yardstick's.
class PairedRounds {
public:
    // The names of the two sides in the counters.
    explicit PairedRounds(std::string ours, std::string yardstick = "gio")
        : oursName_(std::move(ours)), yardstickName_(std::move(yardstick))
    {
    }
    // One round: each turn answers the time it measured.
    void round(benchmark::State& state, const std::function<Seconds()>& ours,
               const std::function<Seconds()>& yardstick);
    // Sets `ratio` and the medians of both times (`<ours>Seconds`, `<yardstick>Seconds`).
    void report(benchmark::State& state) const;

private:
    std::string oursName_, yardstickName_;
    std::vector<double> ratios_, ours_, yardstick_;
    bool oursFirst_ = true;
};

}
