#include "platform/http/MultiDriver.h"

#include "tests/support/RunLoop.h"
#include "tests/support/SimulatedDevice.h"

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

}
}
