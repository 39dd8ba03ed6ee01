/*
 * Checks how a reply body and its HTTP status become either a typed result or an Error. Statuses
 * outside 200 to 299 fail with the message found in the body, or with a fixed text naming the
 * procedure and status. Inside that range the body must hold result.data of the requested type.
 * The last test covers the questions an Error answers about itself, which draw on status, kind and
 * message separately.
 */
#include "kit/api/requests/Envelope.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

struct Failure {
    std::int64_t status;
    std::string message;
};

// Returns nothing when decoding succeeds, so callers can assert on failure itself. The server kind
// is checked here for every caught Error, and an exception of another type escapes and fails the
// test.
template <typename T>
std::optional<Failure> failureOf(std::string_view body, std::int64_t status, std::string_view procedure)
{
    try {
        decodeEnvelope<T>(body, status, procedure);
        return std::nullopt;
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::server);
        return Failure{error.status(), error.message()};
    }
}

TEST(EnvelopeTest, FailedRepliesCarryTheDeviceMessageOrAFixedText)
{
    struct Case {
        std::string_view body;
        std::int64_t status;
        std::string message;
    };
    // The statuses 199 and 300 sit just outside the successful range. An empty message is still a
    // message and is kept as it is; only an absent or unreadable one brings in the fixed text.
    const Case cases[] = {
        {R"({"error":{"message":"Share not found"}})", 404, "Share not found"},
        {"<html>Internal Server Error</html>", 500, "files.shares failed (500)"},
        {R"({"error":{}})", 401, "files.shares failed (401)"},
        {R"({"error":{"message":""}})", 401, ""},
        {R"({"result":{"data":"x"}})", 500, "files.shares failed (500)"},
        {R"({"error":{"message":"Too early"}})", 199, "Too early"},
        {"", 300, "files.shares failed (300)"},
    };
    for (const auto& c : cases) {
        auto failure = failureOf<std::string>(c.body, c.status, "files.shares");
        ASSERT_TRUE(failure) << c.body;
        EXPECT_EQ(failure->status, c.status) << c.body;
        EXPECT_EQ(failure->message, c.message) << c.body;
    }
}

TEST(EnvelopeTest, SuccessfulStatusWithoutAResultIsAnUnexpectedResponse)
{
    // With status 200 even a readable error message is not passed on: "nope" gives way to the
    // fixed text.
    for (std::string_view body : {"{}", R"({"result":null})", R"({"result":{}})", R"({"error":{"message":"nope"}})",
                                  R"({"result":{"data":7}})", R"({"result":"x"})", "[]", "", "not json"}) {
        auto failure = failureOf<std::string>(body, 200, "files.sharePassword");
        ASSERT_TRUE(failure) << body;
        EXPECT_EQ(failure->status, 200);
        EXPECT_EQ(failure->message, "files.sharePassword: unexpected response") << body;
    }
    // An empty 204 is a failure too, not an empty result.
    auto empty = failureOf<std::string>("", 204, "files.sharePassword");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
}

TEST(EnvelopeTest, ResultDataDecodesAsTheResultType)
{
    // 299 still counts as success, and a usable result wins over an error beside it.
    EXPECT_EQ(decodeEnvelope<std::string>(R"({"result":{"data":"secret"},"error":{"message":"x"}})", 299, "p"),
              "secret");
    EXPECT_EQ(decodeEnvelope<bool>(R"({"result":{"data":true},"extra":1})", 200, "p"), true);
    EXPECT_EQ(decodeEnvelope<std::vector<std::string>>(R"({"result":{"data":["a","b"]}})", 200, "p"),
              (std::vector<std::string>{"a", "b"}));
    // A null is a value for an optional type, unlike a missing "data", which is refused below.
    EXPECT_EQ(decodeEnvelope<std::optional<std::string>>(R"({"result":{"data":null}})", 200, "p"), std::nullopt);
    EXPECT_EQ(decodeEnvelope<std::optional<std::string>>(R"({"result":{"data":"host"}})", 200, "p"), "host");
    EXPECT_NO_THROW(decodeEnvelope<IgnoredResult>(R"({"result":{"data":null}})", 200, "p"));
    EXPECT_NO_THROW(decodeEnvelope<IgnoredResult>(R"({"result":{"data":{"anything":[1]}}})", 200, "p"));
    // "data" is required even where its value is not read.
    EXPECT_TRUE(failureOf<IgnoredResult>(R"({"result":{}})", 200, "p"));
    EXPECT_TRUE(failureOf<std::optional<std::string>>(R"({"result":{}})", 200, "p"));
    EXPECT_TRUE(failureOf<std::string>(R"({"result":{"data":null}})", 200, "p"));
    // A message of the wrong type makes the whole envelope undecodable.
    EXPECT_EQ(failureOf<std::string>(R"({"error":{"message":5}})", 400, "p")->message, "p failed (400)");
}

TEST(ErrorTest, TestsReadTheStatusKindAndExactMessage)
{
    // The status and kind disagree on purpose: the auth check must look at 401 and the
    // connectivity check at the kind, neither hiding the other.
    Error unauthorisedConnectivity(401, "Could not reach tovrin.local", Error::Kind::connectivity);
    EXPECT_TRUE(unauthorisedConnectivity.isAuthError());
    EXPECT_TRUE(unauthorisedConnectivity.isConnectivityFailure());
    EXPECT_STREQ(unauthorisedConnectivity.what(), "Could not reach tovrin.local");

    // Neither the kind nor a status of 0 matters here; the message alone decides.
    for (auto kind : {Error::Kind::server, Error::Kind::trust, Error::Kind::protocolFailure})
        EXPECT_TRUE(Error(0, "Missing 2FA code", kind).requiresTwoFactorAuthentication());
    // The match is exact, so a change of case, a full stop or a leading space breaks it.
    for (std::string message : {"missing 2FA code", "Missing 2FA code.", " Missing 2FA code", "Missing 2fa code"})
        EXPECT_FALSE(Error(401, message, Error::Kind::server).requiresTwoFactorAuthentication()) << message;
    EXPECT_FALSE(Error(403, "Forbidden", Error::Kind::server).isAuthError());
}

}
}
