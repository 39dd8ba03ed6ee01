/*
 * Tests how hosts and discovered candidates are matched to devices, using simulated devices that
 * can be pinned, impersonated, stalled or cut off. An unknown device has to show one consistent
 * identity and an authority that signed its certificate; a device with an expected id is asked
 * through its stored pin. The tests follow this from single probes and endpoint verification up to
 * whole candidate lists, where hosts are tried in turn and results are merged and sorted. Cases
 * that time out go through the fixture, which waits for the request to arrive before it moves the
 * clock.
 */
#include "kit/api/identification/DeviceIdentification.h"

#include "kit/api/identification/HostChecks.h"
#include "kit/api/identification/IdentityProbe.h"
#include "kit/api/identification/VerifyEndpoint.h"
#include "kit/api/operations/UnauthenticatedQueries.h"
#include "kit/api/requests/Error.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "platform/http/URLError.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using namespace std::chrono_literals;
using testing::DeviceReply;
using testing::MultiHostDevice;
using testing::runToEnd;

constexpr auto identityChangedMessage = "This Tovrin\u2019s security identity changed. Remove it and add it again to reconnect";
constexpr auto trustFailedMessage = "Couldn\u2019t verify this Tovrin\u2019s secure connection";

// The model and the onboarded flag differ from what the devices answer ("Tovrin Home", true), so a
// test can tell announced values from confirmed ones.
Candidate candidateAt(std::string host, std::vector<std::string> addresses = {}, std::optional<std::string> id = std::nullopt)
{
    return Candidate{std::move(host), std::move(addresses), "Living room", std::move(id), "Announced model", false};
}

std::vector<std::string> hostsOf(const std::vector<IdentifiedDevice>& devices)
{
    std::vector<std::string> hosts;
    for (const auto& device : devices)
        hosts.push_back(device.host());
    return hosts;
}

class DeviceIdentificationTest : public testing::ManualClockTest {
protected:
    // Runs `operation` to its end. When `stalls` is given, it holds once the request that will
    // never be answered has arrived: that request times out once the 3 s limit passes.
    template <typename T>
    T outcomeOf(asio::awaitable<T> operation, const testing::SimulatedDevice* stalls = nullptr)
    {
        // Earlier cases may have left requests at this host, so the arrival is noticed by growth
        // over this count.
        const std::size_t before = stalls ? stalls->received().size() : 0;
        Task<T> task(loop.get_executor(), std::move(operation));
        if (stalls) {
            // An operation that ends without sending its request also stops this wait; the check
            // at 2.9 s then reports it.
            EXPECT_TRUE(testing::runUntil(loop, [&] { return task.isFinished() || stalls->received().size() > before; }))
                << "the request that is never answered did not arrive";
            clock.advance(2900ms);
            EXPECT_FALSE(task.isFinished()) << "the 3 s limit ended early";
            clock.advance(100ms);
        }
        // An exception from the operation reaches the caller here, which is why several tests wrap
        // outcomeOf in a try block.
        return runToEnd(loop, task);
    }

    testing::ScriptedKeychain keychain;
};

TEST_F(DeviceIdentificationTest, CandidatesAreBelievedOnlyThroughThePinOfAKnownDevice)
{
    MultiHostDevice unknown{{"unknown.local"}};
    MultiHostDevice known{{"known.local"}};
    // Pinning stores the device's authority in the scripted keychain, where identification looks
    // for a known id. A device that is known but was not pinned has nothing to be checked against.
    known.pin();
    known.addImpostorWithOtherAuthority("fake.local");
    MultiHostDevice renamed{{"renamed.local"}};
    renamed.pin();
    MultiHostDevice knownButUnpinned{{"unpinned.local"}};
    MultiHostDevice tailscale{{"100.64.0.1"}};

    // The last argument lists the known ids. It includes the device that was never pinned, so that
    // being known and being pinned are told apart.
    auto identified = runToEnd(loop, identify(std::vector<Candidate>{
                                                  candidateAt("unknown.local"),
                                                  candidateAt("known.local", {}, known.deviceId),
                                                  // Claims the known id but holds another authority.
                                                  candidateAt("fake.local", {}, known.deviceId),
                                                  // Announces no id, answers a known one.
                                                  candidateAt("renamed.local"),
                                                  candidateAt("unpinned.local"),
                                                  candidateAt("100.64.0.1", {}, tailscale.deviceId),
                                              },
                                              {known.deviceId, renamed.deviceId, knownButUnpinned.deviceId}));

    // Sorted by host, not in the order given. The impostor at fake.local fails the pin,
    // unpinned.local has a known id without a pin, and the Tailscale address is skipped, so six
    // candidates leave three devices.
    ASSERT_EQ(hostsOf(identified), (std::vector<std::string>{"known.local", "renamed.local", "unknown.local"}));
    EXPECT_EQ(identified[0].id(), known.deviceId);
    // A pinned device brings no authority, since there is nothing new to accept; the unknown one
    // below hands over its own.
    EXPECT_EQ(identified[0].candidateCACertificate(), std::nullopt);
    EXPECT_EQ(identified[1].id(), renamed.deviceId);
    EXPECT_EQ(identified[1].candidateCACertificate(), std::nullopt);
    const IdentifiedDevice& fresh = identified[2];
    EXPECT_EQ(fresh.id(), unknown.deviceId);
    EXPECT_EQ(fresh.candidateCACertificate(), unknown.authority().der());
    EXPECT_EQ(fresh.model(), "Tovrin Home");
    EXPECT_TRUE(fresh.onboarded());
    // The name is kept from the candidate, while the model and the onboarded flag above come from
    // the device's own answer.
    EXPECT_EQ(fresh.name(), "Living room");
    EXPECT_EQ(fresh.discoveryHost(), "unknown.local");
    // The count of zero shows that the Tailscale candidate was left out without being asked,
    // rather than asked and refused.
    EXPECT_EQ(tailscale.requestCount(), 0u);
}

TEST_F(DeviceIdentificationTest, HostsAreTriedInOrderOnceEachWithoutTailscaleAddresses)
{
    MultiHostDevice device{{"tovrin.local", "100.100.1.2", "192.168.1.5"}};
    // The first host drops its connection, which makes identification go on to the next one.
    device.host("tovrin.local").replyTo("system.localHttpsIdentity", {testing::droppedConnection()});

    // The address list repeats the host itself and holds a Tailscale address, so both kinds of
    // entry have to be filtered out before the tries begin.
    auto identified = runToEnd(loop, identify(candidateAt("tovrin.local", {"100.100.1.2", "tovrin.local", "192.168.1.5"})));

    ASSERT_TRUE(identified);
    // host() is where the device answered; discoveryHost() stays the one it was discovered under.
    EXPECT_EQ(identified->host(), "192.168.1.5");
    EXPECT_EQ(identified->discoveryHost(), "tovrin.local");
    EXPECT_EQ(identified->addresses(), (std::vector<std::string>{"tovrin.local", "192.168.1.5"}));
    // One request although the host was listed twice: a failed host is not tried again under its
    // second mention.
    EXPECT_EQ(device.host("tovrin.local").received().size(), 1u);
    EXPECT_EQ(device.host("100.100.1.2").received().size(), 0u);
}

TEST_F(DeviceIdentificationTest, TwoCandidatesOfOneDeviceGiveTheOneWhoseHostSortsFirst)
{
    MultiHostDevice first{{"b.local", "a.local"}};
    MultiHostDevice second{{"c.local"}};

    // b.local comes before a.local here, and both belong to the first device. The entry kept is
    // a.local, so the choice follows the sort order and not the order of the candidates.
    auto identified =
        runToEnd(loop, identify({candidateAt("c.local"), candidateAt("b.local"), candidateAt("a.local")}, {}));

    EXPECT_EQ(hostsOf(identified), (std::vector<std::string>{"a.local", "c.local"}));
    EXPECT_EQ(identified[0].id(), first.deviceId);
    EXPECT_EQ(identified[1].id(), second.deviceId);
}

TEST_F(DeviceIdentificationTest, ACancelledIdentificationAnswersAnEmptyList)
{
    MultiHostDevice device{{"tovrin.local"}};
    device.host("tovrin.local").replyTo("system.localHttpsIdentity", {testing::neverAnswered()});
    Task<std::vector<IdentifiedDevice>> identification(loop.get_executor(),
                                                       identify(std::vector{candidateAt("tovrin.local")}, {}));
    // The request must have arrived first, so that the cancellation hits an identification that is
    // waiting for an answer.
    ASSERT_TRUE(testing::runUntil(loop, [&] { return device.requestCount() == 1; }));
    identification.cancel();
    ASSERT_TRUE(testing::runUntil(loop, [&] { return identification.isFinished(); }));
    // Reading the result must not throw: this overload ends a cancellation with an empty list, not
    // with an exception.
    EXPECT_TRUE(identification.result().empty());
}

TEST_F(DeviceIdentificationTest, EndpointVerificationMapsEveryOutcome)
{
    MultiHostDevice device{{"good.local", "broken.local", "stalled.local"}};
    device.pin();
    // Two ways to be the wrong device, each with its own message: one answers with a different id,
    // the other holds a different authority.
    device.addImpostorWithOtherId("other.local", "another-device");
    device.addImpostorWithOtherAuthority("stranger.local");
    device.host("broken.local").replyTo("system.discoveryInfo", {DeviceReply::error(500, "Internal failure")});
    device.host("stalled.local").replyTo("system.discoveryInfo", {testing::neverAnswered()});
    MultiHostDevice unpinned{{"unpinned.local"}};

    using Kind = EndpointVerification::Kind;
    using Rejection = EndpointRejection::Kind;
    struct Case {
        std::string host;
        std::string deviceId;
        Kind kind;
        // The rejection and its message are compared for rejected cases alone, so the other rows
        // leave these defaults as they are.
        Rejection rejection = Rejection::trust;
        std::string message = "";
        bool keychainLocked = false;
    };
    // A host that does not answer in time is unavailable, which says nothing against its identity.
    // An error reply is a protocol failure and keeps the device's own message.
    for (const auto& c : std::vector<Case>{
             {"good.local", device.deviceId, Kind::verified},
             {"stalled.local", device.deviceId, Kind::unavailable},
             {"other.local", device.deviceId, Kind::rejected, Rejection::trust, identityChangedMessage},
             {"stranger.local", device.deviceId, Kind::rejected, Rejection::trust, trustFailedMessage},
             {"broken.local", device.deviceId, Kind::rejected, Rejection::protocolFailure, "Internal failure"},
             {"unpinned.local", unpinned.deviceId, Kind::rejected, Rejection::trust,
              "This Tovrin has not established a secure connection yet"},
             {"good.local", device.deviceId, Kind::rejected, Rejection::storage,
              "Secure connection storage is temporarily unavailable", true},
         }) {
        // Set right before the call, so that the next keychain read meets the locked store. The
        // host is good.local again, which verified in the first row, so the storage failure alone
        // makes the difference.
        if (c.keychainLocked)
            keychain.store().answerNext(testing::ItemOperation::copyMatching, platform::security::errSecInteractionNotAllowed);
        // For the other hosts the pointer stays null and the clock is not moved.
        const auto* stalls = c.host == "stalled.local" ? &device.host(c.host) : nullptr;
        EndpointVerification verification = outcomeOf(verifyEndpoint(c.host, c.deviceId), stalls);
        EXPECT_EQ(verification.kind(), c.kind) << c.host;
        if (c.kind != Kind::rejected)
            continue;
        ASSERT_TRUE(verification.rejection()) << c.host;
        EXPECT_EQ(verification.rejection()->kind(), c.rejection) << c.host;
        EXPECT_EQ(verification.rejection()->message(), c.message) << c.host;
    }
    // Without a stored pin the rejection comes before a connection is made.
    EXPECT_EQ(unpinned.requestCount(), 0u);
}

TEST_F(DeviceIdentificationTest, OneTrailingDotIsDroppedBeforeTheHostIsChecked)
{
    MultiHostDevice device{{"good.local", "gone.local"}};
    device.pin();
    device.host("good.local").replyTo("user.listAccounts", {DeviceReply::result("[]")});
    device.host("gone.local").replyTo("system.discoveryInfo", {testing::droppedConnection()});
    device.host("gone.local").replyTo("user.listAccounts", {testing::droppedConnection()});

    using Kind = EndpointVerification::Kind;
    struct Case {
        std::string host;
        Kind verification;
        // Empty when listAccounts should succeed.
        std::optional<Error::Kind> procedureFailure;
    };
    // "good.local." loses its dot and works. "good.local.." still ends in a dot after one is
    // dropped, and "." becomes empty, so both are refused.
    for (const auto& c : std::vector<Case>{
             {"good.local.", Kind::verified, std::nullopt},
             // An offline device must look offline, so the race goes on to its other hosts.
             {"gone.local.", Kind::unavailable, Error::Kind::connectivity},
             {"good.local..", Kind::rejected, Error::Kind::server},
             {"a..local", Kind::rejected, Error::Kind::server},
             {"..", Kind::rejected, Error::Kind::server},
             {".", Kind::rejected, Error::Kind::server},
         }) {
        // The message quotes the host as it was given, with the dot that was dropped for the check
        // still in place.
        const std::string invalid = "Invalid host: " + c.host;
        EndpointVerification verification = outcomeOf(verifyEndpoint(c.host, device.deviceId));
        EXPECT_EQ(verification.kind(), c.verification) << c.host;
        if (c.verification == Kind::rejected) {
            ASSERT_TRUE(verification.rejection()) << c.host;
            EXPECT_EQ(verification.rejection()->kind(), EndpointRejection::Kind::protocolFailure) << c.host;
            EXPECT_EQ(verification.rejection()->message(), invalid);
        }
        try {
            outcomeOf(listAccounts(c.host, device.deviceId));
            // Reached when the call did not throw, so a case that expects a failure is caught
            // here.
            EXPECT_FALSE(c.procedureFailure) << c.host;
        } catch (const Error& error) {
            // An empty optional equals no kind, so an unexpected error in a case meant to succeed
            // fails here.
            EXPECT_EQ(error.kind(), c.procedureFailure) << c.host;
            // Checks both directions: an invalid host gives this exact message, and an offline one
            // must not.
            EXPECT_EQ(error.message() == invalid, c.procedureFailure == Error::Kind::server) << error.message();
        }
    }
}

TEST_F(DeviceIdentificationTest, AProbeOfAnUnknownDeviceNeedsOneIdentityAndOneAuthority)
{
    MultiHostDevice device{{"huge.local", "split.local", "borrowed.local"}};
    // A valid JSON string of 70002 bytes with its quotes, so that its size is what fails and not
    // its syntax.
    DeviceReply huge = DeviceReply::result("\"" + std::string(70000, 'x') + "\"");
    device.host("huge.local").replyTo("system.localHttpsIdentity", {huge});
    // The plain-HTTP identity names another device than the HTTPS answer.
    testing::answerIdentity(device.host("split.local"), {"another-device"});
    // This answer carries the device's real id, so neither reply is wrong by itself; the two just
    // do not agree.
    device.host("split.local").replyTo("system.discoveryInfo", {DeviceReply::result(
        R"({"id":")" + device.deviceId + R"(","device":"Tovrin Home","onboarded":true})")});
    // Hands out an authority that did not sign its leaf.
    testing::answerIdentity(device.host("borrowed.local"), device.identity, testing::TestCertificateAuthority().pem());

    // Gives back the exception itself, so that the checks below can look at its type as well as
    // its code.
    auto failure = [&](const std::string& host) -> std::exception_ptr {
        try {
            outcomeOf(probeIdentityAndCertificate(host, std::nullopt));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << host << " was identified";
        return nullptr;
    };
    // Another type of exception becomes an empty optional, which equals none of the expected
    // codes.
    auto urlErrorCode = [](std::exception_ptr failure) -> std::optional<platform::http::URLError::Code> {
        try {
            std::rethrow_exception(failure);
        } catch (const platform::http::URLError& error) {
            return error.code();
        } catch (...) {
            return std::nullopt;
        }
    };
    EXPECT_EQ(urlErrorCode(failure("huge.local")), platform::http::URLError::Code::dataLengthExceedsMaximum);
    EXPECT_THROW(std::rethrow_exception(failure("split.local")), LocalHTTPSTransportError);
    EXPECT_EQ(urlErrorCode(failure("borrowed.local")), platform::http::URLError::Code::serverCertificateUntrusted);

    // Pinned before the loop, so that the round with an id cannot fail for want of a pin and has
    // to reach the host check. The round without an id takes the path for unknown devices.
    device.pin();
    for (auto deviceId : {std::optional<std::string>(), std::optional(device.deviceId)}) {
        try {
            outcomeOf(probeIdentityAndCertificate("tovrin .local", deviceId));
            ADD_FAILURE() << "a host with a space was probed";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "Invalid host: tovrin .local");
            EXPECT_EQ(error.kind(), Error::Kind::server);
        }
    }
}

TEST_F(DeviceIdentificationTest, AHostOrCandidateWithAnExpectedIdIsAskedThroughItsPin)
{
    MultiHostDevice device{{"tovrin.local"}};
    device.addImpostorWithOtherId("other.local", "another-device");

    // With an expected id and no pin, the candidate is not treated as a new device: the answer is
    // empty and nothing is sent.
    EXPECT_FALSE(runToEnd(loop, identify(candidateAt("tovrin.local"), device.deviceId)));
    EXPECT_EQ(device.requestCount(), 0u);

    device.pin();
    // Given a plain host, identify answers with the device's info; given a candidate, it answers
    // with an IdentifiedDevice.
    auto info = runToEnd(loop, identify(std::string("tovrin.local"), device.deviceId));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, device.deviceId);
    EXPECT_FALSE(runToEnd(loop, identify(std::string("other.local"), device.deviceId)));
    // The host that answers with another id does not end the search; the candidate's next address
    // is tried and becomes the result's host.
    auto identified = runToEnd(loop, identify(candidateAt("other.local", {"tovrin.local"}), device.deviceId));
    ASSERT_TRUE(identified);
    EXPECT_EQ(identified->host(), "tovrin.local");
    EXPECT_EQ(identified->candidateCACertificate(), std::nullopt);
}

TEST_F(DeviceIdentificationTest, HostChecksAnswerFalseForEveryFailure)
{
    MultiHostDevice device{{"good.local", "stalled.local", "broken.local"}};
    device.pin();
    device.addImpostorWithOtherId("other.local", "another-device");
    device.host("stalled.local").replyTo("system.discoveryInfo", {testing::neverAnswered()});
    device.host("broken.local").replyTo("system.discoveryInfo", {DeviceReply::error(500, "Internal failure")});
    MultiHostDevice unpinned{{"unpinned.local"}};

    struct Case {
        std::string host;
        std::string deviceId;
        bool available;
    };
    for (const auto& c : std::vector<Case>{
             {"good.local", device.deviceId, true},
             {"unpinned.local", unpinned.deviceId, false},
             {"other.local", device.deviceId, false},
             {"stalled.local", device.deviceId, false},
             {"broken.local", device.deviceId, false},
             {"tovrin .local", device.deviceId, false},
         }) {
        // Both checks below meet the stalled host in turn. outcomeOf counts the requests afresh
        // for each, so the second wait is not satisfied by the request of the first.
        const auto* stalls = c.host == "stalled.local" ? &device.host(c.host) : nullptr;
        EXPECT_EQ(outcomeOf(isKnownEndpointAvailable(c.host, c.deviceId), stalls), c.available) << c.host;
        // This check needs no pin, so unpinned.local passes it although the check above refused
        // it. A wrong id, an error reply, a timeout and an invalid host fail both. The 3 s
        // argument matches the limit that outcomeOf steps through.
        EXPECT_EQ(outcomeOf(isBrowserEndpoint(c.host, c.deviceId, 3s), stalls), c.available || c.host == "unpinned.local")
            << c.host;
    }
    // The browser check runs second in each case, so the last request at this host is its own. It
    // went over plain HTTP, unlike a check through the pin.
    auto plain = device.host("good.local").received().back();
    EXPECT_FALSE(plain.secure);
    EXPECT_EQ(plain.header("Cache-Control"), "no-store");
}

}
}
