#include "platform/http/Session.h"

#include "platform/files/FileDescriptor.h"
#include "platform/http/URLError.h"
#include "tests/support/LoopTicker.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace tovrin::platform::http {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A name server on a loopback address of its own that reads every query and never answers.
class SilentNameServer {
public:
    SilentNameServer()
    {
        std::mt19937 pick(std::random_device{}());
        for (int attempt = 0; attempt < 20 && socket_.get() >= 0; ++attempt) {
            address_ = "127.53." + std::to_string(pick() % 250 + 1) + "." + std::to_string(pick() % 250 + 1);
            sockaddr_in endpoint{};
            endpoint.sin_family = AF_INET;
            endpoint.sin_port = htons(53);
            ::inet_pton(AF_INET, address_.c_str(), &endpoint.sin_addr);
            if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0) {
                bound_ = true;
                return;
            }
        }
    }

    bool bound() const { return bound_; }
    const std::string& address() const { return address_; }

    // How many queries have arrived since the last call.
    int queries()
    {
        int count = 0;
        char datagram[512];
        while (::recv(socket_.get(), datagram, sizeof datagram, 0) >= 0)
            ++count;
        return count;
    }

private:
    files::FileDescriptor socket_{::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    bool bound_ = false;
    std::string address_;
};

// Makes the calling thread, and the threads it starts, look names up through `server` alone: a
// private mount namespace whose resolver files point there. Empty when it worked, else why not.
std::string lookUpNamesThrough(const SilentNameServer& server, const std::filesystem::path& directory)
{
    const auto resolvConf = directory / "resolv.conf";
    const auto nsswitchConf = directory / "nsswitch.conf";
    // Long enough that a wait for the lookup shows; the lookup thread ends by itself after it.
    std::ofstream(resolvConf) << "nameserver " << server.address() << "\noptions timeout:3 attempts:1\n";
    std::ofstream(nsswitchConf) << "hosts: dns\n";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no private mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nsswitchConf.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
        return std::string("cannot replace the resolver files: ") + std::strerror(errno);
    std::ifstream seen("/etc/resolv.conf");
    if (std::string(std::istreambuf_iterator<char>(seen), {}).find(server.address()) == std::string::npos)
        return "the resolver files were not replaced";
    return {};
}

// One lookup through `server` on a loop of its own, watched from the loop's first turn.
struct Lookup {
    std::string whyNot;  // empty when the lookup could run
    bool ended = false;
    std::optional<URLError::Code> failure;
    SteadyClock::duration took{};
    SteadyClock::duration largestGap{};
};

Lookup lookUpThrough(const SilentNameServer& server, const std::filesystem::path& directory)
{
    Lookup lookup;
    // Everything runs on a thread of its own, so that only it and its lookups see the namespace.
    std::thread([&] {
        lookup.whyNot = lookUpNamesThrough(server, directory);
        if (!lookup.whyNot.empty())
            return;
        asio::io_context loop;
        auto session = Session::make(loop.get_executor(), {.timeoutIntervalForRequest = 1s});
        // Watches the loop from here on: making the session is no turn of the loop.
        tovrin::testing::LoopTicker ticker(loop);
        const auto started = SteadyClock::now();
        Task<std::pair<std::string, Response>> call(
            loop.get_executor(), session->data(Request(*URL::parse("https://never-answered.tovrin.test/trpc/user.get"))));
        lookup.ended = tovrin::testing::runUntil(loop, [&] { return call.isFinished(); });
        lookup.took = SteadyClock::now() - started;
        lookup.largestGap = ticker.largestGap();
        try {
            if (lookup.ended)
                call.result();
        } catch (const URLError& error) {
            lookup.failure = error.code();
        }
    }).join();
    return lookup;
}

TEST(NameLookupTest, ALookupThatNeverAnswersEndsAtTheLimitWithoutStallingTheLoop)
{
    SilentNameServer server;
    if (!server.bound())
        GTEST_SKIP() << "no loopback address for a name server on port 53";
    const auto directory = std::filesystem::temp_directory_path() / ("tovrin-lookup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);

    // A lookup that blocks the loop shows the gap on every try; a loop thread that a busy machine
    // starved behind another thread once does not.
    constexpr int tries = 3;
    constexpr auto gapBound = 100ms;
    std::vector<Lookup> lookups;
    while (int(lookups.size()) < tries && (lookups.empty() || lookups.back().largestGap >= gapBound)) {
        lookups.push_back(lookUpThrough(server, directory));
        if (!lookups.back().whyNot.empty() || !lookups.back().ended)
            break;
    }
    std::filesystem::remove_all(directory);
    if (!lookups.back().whyNot.empty())
        GTEST_SKIP() << lookups.back().whyNot;

    EXPECT_GT(server.queries(), 0);
    for (const auto& lookup : lookups) {
        ASSERT_TRUE(lookup.ended);
        EXPECT_EQ(lookup.failure, URLError::Code::timedOut);
        EXPECT_GE(lookup.took, 1s);
        // The request's own limit ends it, before the resolver's would.
        EXPECT_LT(lookup.took, 3s);
    }
    EXPECT_LT(lookups.back().largestGap, gapBound) << "the loop stood still on each of " << lookups.size() << " tries";
}

}
}
