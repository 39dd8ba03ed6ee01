/*
 * Checks two ways of fetching from a local device: one that stops at a size limit, and one that
 * trusts a given certificate authority for a single request. A simulated device answers under a
 * local host name through loopback routes, and the tests look at the body, the error or the number
 * of requests that arrived.
 */
#include "kit/api/transport/BoundedData.h"

#include "kit/api/transport/DataTrustingCertificate.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/http/LoopbackRoutes.h"
#include "platform/http/Session.h"
#include "platform/http/URLError.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using platform::http::Request;
using platform::http::URL;
using platform::http::URLError;
using testing::DeviceReply;
using testing::SimulatedDevice;

class BoundedDataTest : public testing::ManualClockTest {
protected:
    BoundedDataTest() { device.serveAs("tovrin.local"); }
    // The routes are not part of this object, so they have to be removed for later tests. This
    // body runs before the members are destroyed, so the device still exists at that point.
    ~BoundedDataTest() override { platform::http::testing::removeLoopbackRoutes(); }

    static Request request(const std::string& url) { return Request(*URL::parse(url)); }

    template <typename T>
    T run(asio::awaitable<T> operation)
    {
        return testing::runToEnd(loop, std::move(operation));
    }

    // Gives nothing when the request succeeds, which then fails the comparison with an expected
    // code. Exceptions of other types pass through and fail the test.
    std::optional<URLError::Code> urlErrorOf(asio::awaitable<std::pair<std::string, platform::http::Response>> operation)
    {
        try {
            run(std::move(operation));
        } catch (const URLError& error) {
            return error.code();
        }
        return std::nullopt;
    }

    SimulatedDevice device;
};

TEST_F(BoundedDataTest, TheAuthorityFetchLimitIsExactAndAlsoRefusesAnnouncedLengths)
{
    DeviceReply exact;
    exact.body = std::string(65536, 'a');
    DeviceReply oneMore;
    oneMore.body = std::string(65537, 'a');
    // The same 65537 bytes are sent under both framings, so the limit must hold whether or not the
    // length is known beforehand.
    DeviceReply countedOneMore = oneMore;
    countedOneMore.framing = DeviceReply::Framing::contentLength;
    DeviceReply announced;
    // No body is set here: the announced length, one over the limit of 65536, must be enough for a
    // refusal.
    announced.framing = DeviceReply::Framing::contentLength;
    announced.announcedLength = 65537;
    device.onPath("/exact", [&](const auto&) { return exact; });
    device.onPath("/oneMore", [&](const auto&) { return oneMore; });
    device.onPath("/countedOneMore", [&](const auto&) { return countedOneMore; });
    device.onPath("/announced", [&](const auto&) { return announced; });
    auto session = noRedirectSession(loop.get_executor(), 10s);

    EXPECT_EQ(run(boundedData(request("http://tovrin.local/exact"), *session, 65536)).first.size(), 65536u);
    for (auto path : {"/oneMore", "/countedOneMore", "/announced"})
        EXPECT_EQ(urlErrorOf(boundedData(request(std::string("http://tovrin.local") + path), *session, 65536)),
                  URLError::Code::dataLengthExceedsMaximum)
            << path;
}

TEST_F(BoundedDataTest, ACandidateAuthorityIsTrustedForOneRequest)
{
    device.replyTo("system.localHttpsIdentity", {DeviceReply::result(R"({"id":"abc"})")});
    auto [body, response] = run(dataTrustingCertificate(request("https://tovrin.local/trpc/system.localHttpsIdentity"),
                                                        device.authority().der()));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(body, R"({"result":{"data":{"id":"abc"}}})");

    // This authority is well formed but did not issue the device's certificate. The refusal also
    // shows that the trust given to the request above did not last.
    EXPECT_EQ(urlErrorOf(dataTrustingCertificate(request("https://tovrin.local/trpc/system.localHttpsIdentity"),
                                                 testing::TestCertificateAuthority().der())),
              URLError::Code::serverCertificateUntrusted);
    // Two inputs that cannot be used at all: bytes that form no certificate, and a good
    // certificate with a URL that is not HTTPS. Both end in the same error.
    for (auto [url, der] : {std::pair{"https://tovrin.local/trpc/x", std::vector<std::uint8_t>{1, 2, 3}},
                            std::pair{"file:///etc/hosts", device.authority().der()}}) {
        try {
            run(dataTrustingCertificate(request(url), der));
            ADD_FAILURE() << url;
        } catch (const LocalHTTPSTransportError& error) {
            EXPECT_EQ(error.errorCase(), LocalHTTPSTransportError::Case::invalidCertificate);
        }
    }
    // The one request is the first, successful one; the three failed attempts did not get as far
    // as the device.
    EXPECT_EQ(device.received().size(), 1u);
}

}
}
