/*
 * Drives the shared session pool against simulated HTTPS devices and a scripted Keychain. A
 * request goes in with a URL and a device id; the pool keeps its sessions under a key of
 * normalised host and device id, and trusts the authority that the Keychain holds for that device.
 * The tests watch the pool's entries and the device's handshake count to tell a reused session
 * from a new one. Since the pool is shared, entries are counted per device id.
 */
#include "kit/api/transport/LocalHTTPSSessionPool.h"

#include "kit/api/sessions/Keychain.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "platform/http/URLError.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PinnedDevice.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using platform::http::Request;
using platform::http::URL;
using platform::http::URLError;
using testing::PinnedDevice;
using testing::SimulatedDevice;

class LocalHTTPSSessionPoolTest : public testing::ManualClockTest {
protected:
    LocalHTTPSSessionPool& pool = LocalHTTPSSessionPool::shared();

    std::pair<std::string, platform::http::Response> send(const std::string& url, const std::string& deviceId)
    {
        // Runs the loop until the reply is there. A failed request throws out of this call, which
        // failureOf relies on.
        return testing::runToEnd(loop, pool.data(Request(*URL::parse(url)), deviceId));
    }

    template <typename Error>
    std::optional<Error> failureOf(const std::string& url, const std::string& deviceId)
    {
        // An error of another type is not caught and fails the test by itself; an empty result
        // means that the request succeeded.
        try {
            send(url, deviceId);
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    }

    std::size_t entriesOf(const std::string& deviceId) const
    {
        return std::ranges::count_if(pool.entries(), [&](const auto& entry) { return entry.first.deviceId == deviceId; });
    }
};

TEST_F(LocalHTTPSSessionPoolTest, HostsEqualAfterNormalisationShareOneSessionAndConnection)
{
    PinnedDevice pinned;
    // The spellings differ in letter case and in one trailing dot, and all must end up as the key
    // "tovrin.local". A 404 is good enough here: an HTTP status can come back only after the TLS
    // handshake was accepted.
    for (auto url : {"https://tovrin.local/trpc/a", "https://Tovrin.LOCAL/trpc/b", "https://tovrin.local./trpc/c",
                     "https://TOVRIN.local./trpc/d"})
        EXPECT_EQ(send(url, pinned.deviceId).second.statusCode, 404) << url;

    EXPECT_EQ(entriesOf(pinned.deviceId), 1u);
    EXPECT_EQ(pool.entries().begin()->first.host, "tovrin.local");
    EXPECT_EQ(pinned.device.tlsHandshakes(), 1u);
    EXPECT_EQ(pinned.device.connections(), 1u);

    // Two dots keep one of them: another key, another session.
    pinned.device.serveAs("tovrin.local..");
    send("https://tovrin.local../trpc/e", pinned.deviceId);
    EXPECT_EQ(entriesOf(pinned.deviceId), 2u);
    EXPECT_EQ(pinned.device.tlsHandshakes(), 2u);
}

// The Keychain may answer late: a first request that read the authority while another one made
// the session must take that session, and its idle connection, rather than make one of its own.
TEST_F(LocalHTTPSSessionPoolTest, TwoFirstRequestsShareOneSessionWhenTheKeychainAnswersLate)
{
    PinnedDevice pinned;
    testing::ManualClock clock(loop);
    // Both requests are created before the manual clock moves, so neither has its authority when
    // the other begins. The clock then moves by the Keychain's one second before each reply is
    // awaited.
    pinned.keychain.store().answerAfter(std::chrono::seconds(1));
    using Reply = std::pair<std::string, platform::http::Response>;
    Task<Reply> first(loop.get_executor(), pool.data(Request(*URL::parse("https://tovrin.local/trpc/a")), pinned.deviceId));
    Task<Reply> second(loop.get_executor(), pool.data(Request(*URL::parse("https://tovrin.local/trpc/b")), pinned.deviceId));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(testing::runToEnd(loop, first).second.statusCode, 404);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(testing::runToEnd(loop, second).second.statusCode, 404);

    EXPECT_EQ(entriesOf(pinned.deviceId), 1u);
    EXPECT_EQ(pinned.device.tlsHandshakes(), 1u);
}

TEST_F(LocalHTTPSSessionPoolTest, ASessionKeepsItsAuthorityUntilTheDeviceSessionsAreRemoved)
{
    PinnedDevice pinned;
    // This request makes the session, which from here on holds the first authority.
    send("https://tovrin.local/trpc/a", pinned.deviceId);

    // The device comes back with another authority, which gets pinned.
    SimulatedDevice replaced;
    replaced.serveAs("tovrin.local");
    testing::runToEnd(loop, Keychain::replaceLocalHTTPSCA(replaced.authority().der(), pinned.deviceId));

    // The Keychain already has the new authority, yet the request fails: the session made earlier
    // still checks against the old one, and the device now at that name presents a certificate
    // from the new one.
    auto refused = failureOf<URLError>("https://tovrin.local/trpc/b", pinned.deviceId);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), URLError::Code::serverCertificateUntrusted);

    // Device ids are matched with their letter case, so removing the upper-case spelling must
    // leave the entry alone.
    std::string otherCase = pinned.deviceId;
    std::ranges::transform(otherCase, otherCase.begin(), [](char c) { return char(std::toupper(c)); });
    pool.removeSessions(otherCase);
    EXPECT_EQ(entriesOf(pinned.deviceId), 1u);
    pool.removeSessions(pinned.deviceId);
    EXPECT_EQ(entriesOf(pinned.deviceId), 0u);
    EXPECT_EQ(send("https://tovrin.local/trpc/c", pinned.deviceId).second.statusCode, 404);
    // One request arrived, the last. The refused one ended in the handshake and never reached the
    // device as HTTP.
    EXPECT_EQ(replaced.received().size(), 1u);
}

TEST_F(LocalHTTPSSessionPoolTest, MissingUnreadableOrBrokenAuthoritiesMakeNoSession)
{
    testing::ScriptedKeychain keychain;
    const auto notEnrolled = testing::ScriptedKeychain::uniqueDeviceId();
    const auto broken = testing::ScriptedKeychain::uniqueDeviceId();
    const auto locked = testing::ScriptedKeychain::uniqueDeviceId();
    // Storing these five bytes succeeds, as the Keychain does not look into them; they are refused
    // when the pool wants to use them as a certificate.
    testing::runToEnd(loop, Keychain::addLocalHTTPSCAIfAbsent({0x30, 0x03, 0x01, 0x01, 0xff}, broken));
    testing::runToEnd(loop, Keychain::addLocalHTTPSCAIfAbsent(testing::TestCertificateAuthority().der(), locked));

    using Case = LocalHTTPSTransportError::Case;
    EXPECT_EQ(failureOf<LocalHTTPSTransportError>("https://tovrin.local/trpc/a", notEnrolled)->errorCase(),
              Case::notEnrolled);
    EXPECT_EQ(failureOf<LocalHTTPSTransportError>("https://tovrin.local/trpc/a", broken)->errorCase(),
              Case::invalidCertificate);
    // The item exists, but reading it reports that it is not accessible now. That must not look
    // like notEnrolled, which would suggest that the device has no authority.
    keychain.store().answerNext(testing::ItemOperation::copyMatching, platform::security::errSecInteractionNotAllowed);
    EXPECT_EQ(failureOf<LocalHTTPSTransportError>("https://tovrin.local/trpc/a", locked)->errorCase(),
              Case::storageUnavailable);
    // A sound authority is stored for this device, so the failure is about the URL, which names no
    // host.
    EXPECT_EQ(failureOf<LocalHTTPSTransportError>("file:///etc/hosts", locked)->errorCase(), Case::trustFailed);
    EXPECT_EQ(entriesOf(notEnrolled) + entriesOf(broken) + entriesOf(locked), 0u);
}

}
}
