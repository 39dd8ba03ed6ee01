#include "platform/http/MultiDriver.h"

#include "tests/support/RunLoop.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/UnansweredListener.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>

namespace tovrin::platform::http::detail {
namespace {

curl_socket_t openGiven(void* socket, curlsocktype, curl_sockaddr*)
{
    return *static_cast<int*>(socket);
}

// Opens the socket curl asks for and notes its number.
curl_socket_t openNoted(void* noted, curlsocktype, curl_sockaddr* address)
{
    const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    *static_cast<int*>(noted) = socket;
    return socket;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// A plain-HTTP request whose socket's number goes to `noted`.
Easy easyFor(const std::string& url, int& noted)
{
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETFUNCTION, &openNoted);
    curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETDATA, &noted);
    // Each on a connection of its own, closed when it ends.
    curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FORBID_REUSE, 1L);
    return easy;
}

// Whether `socket` is registered with the loop's reactor, which refuses a second registration of
// a number it watches; a watcher kept for a closed socket of that number registers nothing.
bool isWatchedBy(asio::io_context& loop, int socket)
{
    asio::posix::stream_descriptor probe(loop);
    boost::system::error_code error;
    probe.assign(socket, error);
    if (!error)
        (void)probe.release();
    return error == boost::system::errc::file_exists;
}

// The socket curl is given is watched by the loop already, so watching it again fails inside
// curl's socket callback; the failure must end that transfer instead of unwinding through curl.
TEST(MultiDriverTest, ASocketThatCannotBeWatchedEndsItsTransferWithAnError)
{
    asio::io_context loop;
    testing::SimulatedDevice device;
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    asio::posix::stream_descriptor watched(loop, socket);
    auto driver = MultiDriver::make(loop.get_executor());
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    const std::string url = "http://127.0.0.1:" + std::to_string(device.httpPort()) + "/trpc/user.get";
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETFUNCTION, &openGiven);
    curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETDATA, &socket);

    std::optional<CURLcode> ended;
    ASSERT_TRUE(driver->add(easy.get(), [&](CURLcode code) { ended = code; }));
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return ended.has_value(); }));
    EXPECT_NE(*ended, CURLE_OK);
    EXPECT_TRUE(device.received().empty());
    // Curl has closed it with its connection.
    (void)watched.release();
}

// However a connection ends, closed by curl it frees its number for the next one: that socket is
// a new one, watched from the start, and its transfer is answered.
TEST(MultiDriverTest, ANewConnectionOnAClosedOnesNumberIsAnswered)
{
    asio::io_context loop;
    testing::SimulatedDevice device;
    testing::DeviceReply stall;
    stall.stall = true;
    device.replyTo("stall", {stall});
    testing::DeviceReply drop;
    drop.dropConnection = true;
    device.replyTo("drop", {drop});
    testing::UnansweredListener unanswered;
    const std::string deviceURL = "http://127.0.0.1:" + std::to_string(device.httpPort()) + "/trpc/";
    enum class End { cutInItsConnect, cutAwaitingTheReply, byItself };
    const struct {
        const char* name;
        std::string url;
        End end;
    } cases[] = {
        {"cut during its connect", "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/", End::cutInItsConnect},
        {"cut while it waits for the reply", deviceURL + "stall", End::cutAwaitingTheReply},
        {"refused", "http://127.0.0.1:1/", End::byItself},
        {"dropped by the device", deviceURL + "drop", End::byItself},
    };
    auto driver = MultiDriver::make(loop.get_executor());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int first = -1;
        auto ending = easyFor(c.url, first);
        std::optional<CURLcode> ended;
        const auto requests = device.received().size();
        ASSERT_TRUE(driver->add(ending.get(), [&](CURLcode code) { ended = code; }));
        if (c.end == End::byItself) {
            ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return ended.has_value(); }));
            EXPECT_NE(*ended, CURLE_OK);
        } else {
            ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] {
                return first >= 0 && (c.end == End::cutInItsConnect || device.received().size() > requests);
            }));
            tovrin::testing::runUntilIdle(loop);
            driver->remove(ending.get());
        }

        int second = -1;
        auto next = easyFor(deviceURL + "user.get", second);
        std::optional<CURLcode> answered;
        ASSERT_TRUE(driver->add(next.get(), [&](CURLcode code) { answered = code; }));
        // Curl asks for the new socket to be watched in the step that opens it.
        ASSERT_TRUE(tovrin::testing::runHandlersUntil(loop, [&] { return second >= 0; }));
        ASSERT_GE(first, 0);
        EXPECT_EQ(second, first) << "the new connection has the closed one's number";
        ASSERT_TRUE(isWatchedBy(loop, second)) << "the new connection is taken for the closed one, whose "
                                                  "registration went with it, and would never be answered";
        EXPECT_TRUE(tovrin::testing::runUntil(loop, [&] { return answered.has_value(); }));
        EXPECT_EQ(answered, CURLE_OK);
        driver->remove(next.get());
    }
}

}
}
