/*
 * Runs smbd and a gvfs session for the share benchmarks, and mounts and unmounts their shares with
 * `gio` child processes as a yardstick. The services start on the first forBenchmark() call and
 * are shared by later ones. Because a mount or unmount shows in the file system's list only after
 * a delay, the wait functions poll that list between steps. PairedRounds collects the times of
 * both sides and reports their medians.
 */
#include "bench/app/state/LoopbackShares.h"

#include "platform/netfs/LoopbackPorts.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ServiceWaits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tovrin::bench {

namespace {

// The same shares as LoopbackShares::shares, percent-encoded for a URL. Both lists must change
// together, since the waits below compare the number of mounts with the size of the other one.
const std::vector<std::string> shareURLPaths = {"Photos", "My%20Files", "Docs"};

std::string shareURL(const testing::SambaShareServer& server, const std::string& path)
{
    return "smb://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
}

// gio asks for the user, the domain and the password on its standard input.
bool gioMount(const std::string& url, const testing::SambaShareServer& server)
{
    int input[2];
    // Close-on-exec keeps the child from inheriting the write end, so it meets the end of its
    // input after the three answers instead of waiting for more.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    // Written before the child exists: the few bytes fit in the pipe's buffer, so the write does
    // not wait for a reader.
    const std::string answers = server.user() + "\nWORKGROUP\n" + server.password() + "\n";
    (void)!::write(input[1], answers.data(), answers.size());
    ::close(input[1]);
    testing::ChildProcess gio(testing::ChildProcess::Options{
        .arguments = {"gio", "mount", url}, .environment = {}, .standardInput = input[0], .standardOutput = -1});
    ::close(input[0]);
    return gio.wait(testing::hangGuard) == 0;
}

bool gioUnmount(const std::string& url)
{
    testing::ChildProcess gio(testing::ChildProcess::Options{
        .arguments = {"gio", "mount", "-u", url}, .environment = {}, .standardInput = -1, .standardOutput = -1});
    return gio.wait(testing::hangGuard) == 0;
}

}

LoopbackShares::LoopbackShares()
{
    server = testing::SambaShareServer::start(shares, whyNot);
    if (server)
        session = testing::GvfsSession::start(testing::GvfsSession::Fuse::mounted, whyNot);
    // Also covers a server that failed to start, as the session is then not tried. `fileSystem`
    // stays null and `whyNot` holds the reason, which is what forBenchmark() looks at.
    if (!session)
        return;
    platform::netfs::testing::routeToLoopback("127.0.0.1", server->port());
    fileSystem = std::make_shared<platform::netfs::GvfsFileSystem>();
    platform::netfs::replaceSystemFileSystem(fileSystem);
}

LoopbackShares::~LoopbackShares()
{
    platform::netfs::replaceSystemFileSystem(nullptr);
}

LoopbackShares* LoopbackShares::forBenchmark(benchmark::State& state)
{
    // Built once per process, and a failed start is kept as well: later benchmarks are skipped
    // with the same reason instead of trying again.
    static LoopbackShares shared;
    if (shared.fileSystem)
        return &shared;
    state.SkipWithError(("cannot run smbd and gvfs: " + shared.whyNot).c_str());
    return nullptr;
}

void waitUntilAllListed(platform::netfs::NetworkFileSystem& fileSystem)
{
    // Compares counts, not names: with three shares, a list of two or of four keeps waiting.
    if (!testing::waitForService([&] { return fileSystem.mountedVolumeURLs().size() == LoopbackShares::shares.size(); }))
        throw std::runtime_error("the mounted shares were not all listed");
}

void unmountAll(asio::io_context& loop, platform::netfs::NetworkFileSystem& fileSystem)
{
    // The loop below goes through one listing, so a share that appeared later would stay mounted
    // into the next turn.
    waitUntilAllListed(fileSystem);
    for (const auto& volume : fileSystem.mountedVolumeURLs())
        testing::runToEnd(loop, fileSystem.unmountAndEjectDevice(volume.path));
}

void waitUntilNoneListed(platform::netfs::NetworkFileSystem& fileSystem)
{
    if (!testing::waitForService([&] { return fileSystem.mountedVolumeURLs().empty(); }))
        throw std::runtime_error("the unmounted shares were still listed");
}

Seconds mountWithGio(const testing::SambaShareServer& server)
{
    // The time includes starting a `gio` process for each share and waiting for it to end.
    const auto started = std::chrono::steady_clock::now();
    for (const auto& path : shareURLPaths)
        if (!gioMount(shareURL(server, path), server))
            throw std::runtime_error("gio mount failed for " + path);
    return std::chrono::steady_clock::now() - started;
}

Seconds mountWithGioThenUnmount(asio::io_context& loop, const LoopbackShares& shares)
{
    // Taken before the unmounting, which is therefore left out of the result.
    const auto time = mountWithGio(*shares.server);
    unmountAll(loop, *shares.fileSystem);
    return time;
}

Seconds unmountWithGio(const testing::SambaShareServer& server)
{
    const auto started = std::chrono::steady_clock::now();
    for (const auto& path : shareURLPaths)
        if (!gioUnmount(shareURL(server, path)))
            throw std::runtime_error("gio mount -u failed for " + path);
    return std::chrono::steady_clock::now() - started;
}

namespace {

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}

void PairedRounds::round(benchmark::State& state, const std::function<Seconds()>& ours,
                         const std::function<Seconds()>& yardstick)
{
    Seconds oursTime{}, yardstickTime{};
    for (int turn = 0; turn < 2; ++turn) {
        // With `oursFirst_` true, turn 0 runs ours and turn 1 the yardstick; with it false, turn 0
        // runs the yardstick and turn 1 ours. Each side runs exactly once either way.
        if ((turn == 0) == oursFirst_)
            oursTime = ours();
        else
            yardstickTime = yardstick();
    }
    oursFirst_ = !oursFirst_;
    state.SetIterationTime(oursTime.count());
    // Divided within the round, so that both times come from the same conditions: 0.2 s against
    // 0.4 s adds 0.5. The reported ratio is the median of these, which can differ from the ratio
    // of the two median times.
    ratios_.push_back(oursTime / yardstickTime);
    ours_.push_back(oursTime.count());
    yardstick_.push_back(yardstickTime.count());
}

void PairedRounds::report(benchmark::State& state) const
{
    // Without a finished round there is no median to take, and no counters are set.
    if (ratios_.empty())
        return;
    state.counters["ratio"] = median(ratios_);
    state.counters[oursName_ + "Seconds"] = median(ours_);
    state.counters[yardstickName_ + "Seconds"] = median(yardstick_);
}

}
