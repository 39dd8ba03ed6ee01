/*
 * Takes a device from no pinned authority to a pinned one, by prepareSavedDeviceForSignIn for a
 * saved device or claimLocalHTTPSIdentity for one just identified, and back with
 * forgetLocalHTTPSIdentity. Effects are checked in three places: the scripted keychain, the
 * device's log of requests and the shared session pool. outcome() turns an answer or a thrown case
 * into one value that a table row can hold. Several tests check that a refusal leaves the keychain
 * unwritten.
 */
#include "kit/api/identification/LocalHTTPSEnrollment.h"

#include "core/Json.h"
#include "kit/api/identification/IdentityRequests.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tovrin::Tovrind {
namespace {

using platform::security::Accessibility;
using platform::security::Bytes;
using testing::DeviceReply;
using testing::ItemOperation;
using Case = LocalHTTPSTransportError::Case;

// A failure's case, or "passed: <answer>".
using Outcome = std::variant<std::string, Case>;

class LocalHTTPSEnrollmentTest : public testing::ManualClockTest {
protected:
    // The branch not chosen by if constexpr is not instantiated, so bool needs no id member while
    // other answer types must have one. Exceptions other than LocalHTTPSTransportError pass
    // through to the test.
    template <typename T>
    Outcome outcome(asio::awaitable<T> operation)
    {
        try {
            auto answer = tovrin::testing::runToEnd(loop, std::move(operation));
            if constexpr (std::is_same_v<T, bool>)
                return std::string("passed: ") + (answer ? "true" : "false");
            else
                return "passed: " + answer.id;
        } catch (const LocalHTTPSTransportError& error) {
            return error.errorCase();
        }
    }

    // The LAN address comes first because enrolment asks the first host; tests therefore script
    // their replies on 192.168.1.20. "passed: true" means an authority was pinned by enrolment,
    // "passed: false" that one was there already.
    Outcome prepare(std::vector<std::string> hosts = {"192.168.1.20", "tovrin.local"})
    {
        return outcome(prepareSavedDeviceForSignIn(Target(device.deviceId, hosts)));
    }

    Keychain::LocalHTTPSCAReadResult pinned() { return tovrin::testing::runToEnd(loop, readPinnedAuthority(device.deviceId)); }

    // Whatever is not a copyMatching read counts, so an update or a delete would show up as well
    // as an add. Reading the pin back does not disturb the count.
    std::size_t writes()
    {
        std::size_t count = 0;
        for (const auto& call : keychain.store().calls())
            count += call.operation != ItemOperation::copyMatching;
        return count;
    }

    // The pool is shared by the whole process, so entries are filtered by device id to keep
    // sessions of other devices out of the answer.
    bool hasPooledSessions()
    {
        for (const auto& [key, entry] : LocalHTTPSSessionPool::shared().entries())
            if (key.deviceId == device.deviceId)
                return true;
        return false;
    }

    // The id is that of the fixture's device whatever the host, so a mismatch must come from what
    // the host answers or from the certificate. nullopt stands for a device identified without a
    // certificate.
    IdentifiedDevice identified(const std::string& host, std::optional<Bytes> certificate)
    {
        return IdentifiedDevice(host, host, {}, host, device.deviceId, "Tovrin Home", true, std::move(certificate));
    }

    const Keychain::LocalHTTPSCAReadResult deviceAuthority() { return Keychain::Found<Bytes>{device.authority().der()}; }

    testing::ScriptedKeychain keychain;
    testing::MultiHostDevice device{{"192.168.1.20", "tovrin.local"}};
};

TEST_F(LocalHTTPSEnrollmentTest, ASavedDeviceIsEnrolledOnceAndThenFoundPinned)
{
    // Neither Keychain lock may be held while the device is asked.
    std::atomic<bool> locksFree = true;
    auto& lan = device.host("192.168.1.20");
    for (const char* procedure : {"system.localHttpsIdentity", "system.discoveryInfo"}) {
        // identity and pem are copied into the handler; locksFree is held by reference and
        // outlives the requests made here.
        lan.onProcedure(procedure, [&, procedure, identity = device.identity, pem = lan.authority().pem()](const auto&) {
            for (auto* lock : {&Keychain::sessionLock(), &Keychain::localHTTPSCALock()})
                if (lock->isLocked())
                    locksFree = false;
            if (std::string(procedure) == "system.discoveryInfo")
                return DeviceReply::result(R"({"id":")" + identity.id + R"(","device":"Tovrin Home","onboarded":true})");
            return DeviceReply::result(json::Json{{"id", identity.id}, {"caCertificate", pem}}.dump());
        });
    }

    EXPECT_EQ(prepare(), Outcome("passed: true"));
    EXPECT_EQ(pinned(), deviceAuthority());
    EXPECT_TRUE(locksFree);
    // One request for the identity and one for discovery, which confirms the device under the new
    // authority before it is pinned.
    EXPECT_EQ(lan.received().size(), 2u);

    // The pin now answers the call: the result turns to false and the total of two requests does
    // not grow.
    EXPECT_EQ(prepare(), Outcome("passed: false"));
    EXPECT_EQ(device.requestCount(), 2u);
}

TEST_F(LocalHTTPSEnrollmentTest, RefusalsThatNeedNoRequestAreMadeWithoutOne)
{
    const Session stored{device.deviceId, "0", "access", 0, "device-token"};
    struct Row {
        const char* name;
        std::function<void(testing::ScriptedGenericPasswordStore&)> arrange;
        std::vector<std::string> hosts;
        Outcome expected;
    };
    const std::vector<Row> rows = {
        {"pinned already", [&](auto&) { device.pin(); }, {"192.168.1.20"}, "passed: false"},
        {"session stored", [&](auto&) { tovrin::testing::runToEnd(loop, Keychain::setSession(stored, device.deviceId)); },
         {"192.168.1.20"}, Case::notEnrolled},
        {"session undecodable",
         [&](auto& store) {
             store.items().addItem(Keychain::baseQuery(Keychain::sessionService, device.deviceId), {'x'},
                                              Accessibility::afterFirstUnlockThisDeviceOnly);
         },
         {"192.168.1.20"}, Case::notEnrolled},
        {"tailscale address first", [](auto&) {}, {"100.64.0.7", "192.168.1.20"}, Case::trustFailed},
        {"single label first", [](auto&) {}, {"tovrin", "192.168.1.20"}, Case::trustFailed},
        {"no hosts", [](auto&) {}, {}, Case::trustFailed},
    };
    for (const auto& row : rows) {
        // A new keychain for each row keeps one row's pin or session from deciding the next. It
        // must exist before arrange runs, because device.pin() writes to the keychain in force.
        testing::ScriptedKeychain fresh;
        row.arrange(fresh.store());
        EXPECT_EQ(prepare(row.hosts), row.expected) << row.name;
        EXPECT_EQ(device.requestCount(), 0u) << row.name;
    }
}

TEST_F(LocalHTTPSEnrollmentTest, AFailedEnrolmentWritesNothing)
{
    auto& lan = device.host("192.168.1.20");
    struct Row {
        const char* name;
        std::function<void()> arrange;
        Outcome expected;
    };
    // The rows fail one step later each time: at the id, at the certificate, then at the HTTPS
    // answer. The third shows that the write waits for that last check. Replies stay set between
    // rows, so it first restores a good identity.
    const std::vector<Row> rows = {
        {"identity of another device", [&] { testing::answerIdentity(lan, {"another-device"}); }, Case::identityChanged},
        {"identity without a certificate",
         [&] {
             testing::answerIdentity(lan, device.identity,
                                     "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----");
         },
         Case::invalidCertificate},
        {"HTTPS answer of another device",
         [&] {
             testing::answerIdentity(lan, device.identity);
             lan.replyTo("system.discoveryInfo",
                         {DeviceReply::result(R"({"id":"another-device","device":"Tovrin Home","onboarded":true})")});
         },
         Case::identityChanged},
    };
    for (const auto& row : rows) {
        row.arrange();
        EXPECT_EQ(prepare(), row.expected) << row.name;
        // The keychain is shared by all rows, so the count covers the earlier ones too.
        EXPECT_EQ(writes(), 0u) << row.name;
        EXPECT_EQ(pinned(), Keychain::LocalHTTPSCAReadResult(Keychain::Missing{})) << row.name;
    }
}

TEST_F(LocalHTTPSEnrollmentTest, TwoConcurrentEnrolmentsPinOneAuthority)
{
    // Both tasks are created before the loop runs, so neither finds the other's result in advance.
    // They use different hosts of one device and thus arrive at the same authority.
    Task<bool> first(loop.get_executor(), prepareSavedDeviceForSignIn(Target(device.deviceId, {"192.168.1.20"})));
    Task<bool> second(loop.get_executor(), prepareSavedDeviceForSignIn(Target(device.deviceId, {"tovrin.local"})));
    EXPECT_TRUE(tovrin::testing::runToEnd(loop, first));
    // The enrolment that comes second finds an equal authority in place and still reports success.
    EXPECT_TRUE(tovrin::testing::runToEnd(loop, second));
    EXPECT_EQ(pinned(), deviceAuthority());
}

TEST_F(LocalHTTPSEnrollmentTest, AnAuthorityPinnedMeanwhileIsNeverOverwritten)
{
    const Bytes other = testing::TestCertificateAuthority("Other Authority").der();
    // Puts the item in just before the add, after the code has already found none. This recreates
    // a race with another writer, in which the add meets an existing item.
    keychain.store().beforeNext(ItemOperation::add, [&](auto& items) {
        items.addItem(Keychain::baseQuery(Keychain::localHTTPSCAService, device.deviceId), other,
                      Accessibility::afterFirstUnlockThisDeviceOnly);
    });
    EXPECT_EQ(prepare(), Outcome(Case::identityChanged));
    EXPECT_EQ(pinned(), Keychain::LocalHTTPSCAReadResult(Keychain::Found<Bytes>{other}));

    // The same race in a new keychain, but with the authority the device really has: an equal pin
    // counts as success, a different one as identityChanged.
    testing::ScriptedKeychain same;
    same.store().beforeNext(ItemOperation::add, [&](auto& items) {
        items.addItem(Keychain::baseQuery(Keychain::localHTTPSCAService, device.deviceId), device.authority().der(),
                      Accessibility::afterFirstUnlockThisDeviceOnly);
    });
    EXPECT_EQ(prepare(), Outcome("passed: true"));
}

TEST_F(LocalHTTPSEnrollmentTest, AClaimPinsTheCandidateAndDropsSessionsOnlyWhenThePinChanged)
{
    // With no candidate certificate there is nothing to verify the device against, so the claim is
    // refused before a request.
    EXPECT_EQ(outcome(claimLocalHTTPSIdentity(identified("tovrin.local", std::nullopt))), Outcome(Case::identityChanged));
    EXPECT_EQ(device.requestCount(), 0u);

    EXPECT_EQ(outcome(claimLocalHTTPSIdentity(identified("tovrin.local", device.authority().der()))),
              Outcome("passed: " + device.deviceId));
    EXPECT_EQ(pinned(), deviceAuthority());

    // Leaves a pooled session behind, so that the next claims have something to keep or to drop.
    tovrin::testing::runToEnd(loop, fetchDiscoveryInfo("tovrin.local", device.deviceId));
    ASSERT_TRUE(hasPooledSessions());
    EXPECT_EQ(outcome(claimLocalHTTPSIdentity(identified("tovrin.local", device.authority().der()))),
              Outcome("passed: " + device.deviceId));
    EXPECT_TRUE(hasPooledSessions()) << "the same authority keeps the pooled sessions";

    // Same device id under another authority. Unlike the sign-in path, a claim may replace an
    // existing pin, and the pooled sessions opened under the old authority must then go.
    auto& replacement = device.addImpostorWithOtherAuthority("tovrin-2.local");
    EXPECT_EQ(outcome(claimLocalHTTPSIdentity(identified("tovrin-2.local", replacement.authority().der()))),
              Outcome("passed: " + device.deviceId));
    EXPECT_EQ(pinned(), Keychain::LocalHTTPSCAReadResult(Keychain::Found<Bytes>{replacement.authority().der()}));
    EXPECT_FALSE(hasPooledSessions());
}

TEST_F(LocalHTTPSEnrollmentTest, AClaimAnsweredByAnotherDeviceWritesNothing)
{
    device.addImpostorWithOtherId("tovrin-3.local", "another-device");
    // The candidate certificate is the device's own, but the host answers with another id, which
    // stops the claim before anything is pinned.
    EXPECT_EQ(outcome(claimLocalHTTPSIdentity(identified("tovrin-3.local", device.authority().der()))),
              Outcome(Case::identityChanged));
    EXPECT_EQ(writes(), 0u);
}

TEST_F(LocalHTTPSEnrollmentTest, AForgottenDeviceIsNotEnrolled)
{
    // Forgetting a device with nothing pinned has to succeed as well.
    tovrin::testing::runToEnd(loop, forgetLocalHTTPSIdentity(device.deviceId));

    device.pin();
    // Opens a pooled session, so that forgetting has both a pin and a session to remove.
    tovrin::testing::runToEnd(loop, fetchDiscoveryInfo("tovrin.local", device.deviceId));
    tovrin::testing::runToEnd(loop, forgetLocalHTTPSIdentity(device.deviceId));
    EXPECT_FALSE(hasPooledSessions());
    EXPECT_EQ(pinned(), Keychain::LocalHTTPSCAReadResult(Keychain::Missing{}));
    // With pin and session gone, the fetch has nothing to verify against. A session left in the
    // pool could have hidden the missing pin.
    EXPECT_EQ(outcome(fetchDiscoveryInfo("tovrin.local", device.deviceId)), Outcome(Case::notEnrolled));
}

}
}
