/*
 * Checks a session's JSON form, its comparison by login and its printed form, all starting from
 * one constant sample. Decoding is strict, the login comparison looks at three of the five fields,
 * and printing leaves out both tokens.
 */
#include "kit/api/sessions/Session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tovrin::Tovrind {
namespace {

const Session session{
    .deviceId = "dev-1",
    .accountId = "0",
    .accessToken = "access-secret",
    .accessExpiresAt = 4102444800123,  // beyond 32 bits
    .deviceToken = "device-secret",
};

TEST(SessionTest, JsonKeepsEveryFieldAndRequiresAllFive)
{
    json::Json encoded = session.toJson();
    EXPECT_EQ(json::decode<Session>(encoded), session);
    EXPECT_EQ(encoded.at("accessExpiresAt").get<std::int64_t>(), 4102444800123);

    // Starts from the complete object each time, so exactly one key is missing and none can hide
    // behind another.
    for (const char* key : {"deviceId", "accountId", "accessToken", "accessExpiresAt", "deviceToken"}) {
        json::Json incomplete = encoded;
        incomplete.erase(key);
        EXPECT_THROW(json::decode<Session>(incomplete), json::DecodingError) << key;
    }
    json::Json wrongType = encoded;
    // The digits are right but the type is text, which must be refused rather than converted.
    wrongType["accessExpiresAt"] = "4102444800123";
    EXPECT_THROW(json::decode<Session>(wrongType), json::DecodingError);
}

TEST(SessionTest, SameLoginIgnoresTheAccessTokenAndItsExpiry)
{
    struct Case {
        const char* name;
        Session other;
        bool sameLogin;
    };
    // Changes a copy, so each case differs from the sample just in the fields its lambda sets.
    auto with = [](auto change) {
        Session changed = session;
        change(changed);
        return changed;
    };
    const std::vector<Case> cases = {
        {"renewed access token", with([](Session& s) { s.accessToken = "new"; s.accessExpiresAt = 1; }), true},
        {"other device", with([](Session& s) { s.deviceId = "dev-2"; }), false},
        {"other account", with([](Session& s) { s.accountId = "1"; }), false},
        {"new device token", with([](Session& s) { s.deviceToken = "other"; }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session.belongsToSameLogin(c.other), c.sameLogin) << c.name;
}

TEST(SessionTest, PrintingNeverShowsTheTokens)
{
    std::ostringstream printed;
    printed << session;
    // Finding the device id shows that something was printed; with empty output the two checks
    // below would pass for no reason.
    EXPECT_NE(printed.str().find("dev-1"), std::string::npos);
    EXPECT_EQ(printed.str().find("access-secret"), std::string::npos);
    EXPECT_EQ(printed.str().find("device-secret"), std::string::npos);
}

}
}
