#include "app/state/Mounter.h"
#include "platform/netfs/GvfsFileSystem.h"
#include "platform/netfs/LoopbackPorts.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GvfsSession.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SambaShareServer.h"
#include "tests/support/ServiceWaits.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

const std::vector<std::string> shares = {"Photos", "My Files", "Docs"};

// smbd and gvfs for the whole run: GLib reads the session's folders once per process.
struct SharedShares {
    std::string whyNot;
    std::unique_ptr<testing::SambaShareServer> server;
    std::unique_ptr<testing::GvfsSession> session;
    std::shared_ptr<platform::netfs::GvfsFileSystem> fileSystem;

    SharedShares()
    {
        server = testing::SambaShareServer::start(shares, whyNot);
        if (server)
            session = testing::GvfsSession::start(testing::GvfsSession::Fuse::mounted, whyNot);
        if (!session)
            return;
        platform::netfs::testing::routeToLoopback("127.0.0.1", server->port());
        fileSystem = std::make_shared<platform::netfs::GvfsFileSystem>();
        platform::netfs::replaceSystemFileSystem(fileSystem);
    }

    ~SharedShares() { platform::netfs::replaceSystemFileSystem(nullptr); }

    static SharedShares& get()
    {
        static SharedShares shared;
        return shared;
    }
};

// Every share, once the file system has heard of all three: gio's mounts reach it a moment after
// gio has ended.
void unmountAll(asio::io_context& loop, platform::netfs::NetworkFileSystem& fileSystem)
{
    if (!testing::waitForService([&] { return fileSystem.mountedVolumeURLs().size() == shares.size(); }, 10s))
        throw std::runtime_error("the mounted shares were not all listed");
    for (const auto& volume : fileSystem.mountedVolumeURLs())
        testing::runToEnd(loop, fileSystem.unmountAndEjectDevice(volume.path));
}

Seconds mountWithMounter(asio::io_context& loop, const testing::SambaShareServer& server)
{
    const auto started = std::chrono::steady_clock::now();
    for (const auto& share : shares)
        benchmark::DoNotOptimize(testing::runToEnd(
            loop, Mounter::mount("127.0.0.1", share, server.user(), server.password(), false, true)));
    return std::chrono::steady_clock::now() - started;
}

// gio asks for the user, the domain and the password on its standard input.
bool gioMount(const std::string& url, const testing::SambaShareServer& server)
{
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    const std::string answers = server.user() + "\nWORKGROUP\n" + server.password() + "\n";
    (void)!::write(input[1], answers.data(), answers.size());
    ::close(input[1]);
    testing::ChildProcess gio(testing::ChildProcess::Options{
        .arguments = {"gio", "mount", url}, .environment = {}, .standardInput = input[0], .standardOutput = -1});
    ::close(input[0]);
    return gio.wait(30s) == 0;
}

Seconds mountWithGio(const testing::SambaShareServer& server)
{
    const std::string base = "smb://127.0.0.1:" + std::to_string(server.port()) + "/";
    const auto started = std::chrono::steady_clock::now();
    for (const auto& share : {"Photos", "My%20Files", "Docs"})
        if (!gioMount(base + share, server))
            throw std::runtime_error(std::string("gio mount failed for ") + share);
    return std::chrono::steady_clock::now() - started;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// One iteration is one paired round: the three shares mounted by the mounter and by `gio mount`
// against the same smbd and gvfsd, in turns, with everything unmounted between them. `ratio` is
// the median of the rounds' mounter time over gio's time.
void BM_MountShares(benchmark::State& state)
{
    auto& shared = SharedShares::get();
    if (!shared.fileSystem) {
        state.SkipWithError(("cannot run smbd and gvfs: " + shared.whyNot).c_str());
        return;
    }
    asio::io_context loop;
    std::vector<double> ratios, mounterTimes, gioTimes;
    bool mounterFirst = true;
    for (auto _ : state) {
        Seconds mounter{}, gio{};
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == mounterFirst)
                mounter = mountWithMounter(loop, *shared.server);
            else
                gio = mountWithGio(*shared.server);
            unmountAll(loop, *shared.fileSystem);
        }
        mounterFirst = !mounterFirst;
        state.SetIterationTime(mounter.count());
        ratios.push_back(mounter / gio);
        mounterTimes.push_back(mounter.count());
        gioTimes.push_back(gio.count());
    }
    state.counters["ratio"] = median(ratios);
    state.counters["mounterSeconds"] = median(mounterTimes);
    state.counters["gioSeconds"] = median(gioTimes);
}
BENCHMARK(BM_MountShares)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}
}
