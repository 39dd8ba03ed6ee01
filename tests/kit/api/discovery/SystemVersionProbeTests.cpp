/*
 * Tests the version probe, which asks a host over plain HTTP whether it runs tovrinOS, against one
 * simulated device at tovrin.local. The fixture turns success, a procedure error or a URL error
 * into a string, so that each case compares a single value. One test varies the name and version
 * in a good reply; the other covers error statuses, a redirect, an oversized body and hosts that
 * are refused before sending.
 */
#include "kit/api/discovery/SystemVersionProbe.h"

#include "core/Json.h"
#include "kit/api/requests/Error.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/http/LoopbackRoutes.h"
#include "platform/http/URLError.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using testing::DeviceReply;

class SystemVersionProbeTest : public testing::ManualClockTest {
protected:
    SystemVersionProbeTest() { device.serveAs("tovrin.local"); }
    // The body of a destructor runs before the members are destroyed, so the shared sessions and
    // the routes are gone before `device` is.
    ~SystemVersionProbeTest() override
    {
        tovrin::testing::endSharedProbeSessions();
        platform::http::testing::removeLoopbackRoutes();
    }

    // "passed", "error <status> <message>" or "url <code>".
    std::string probe(const std::string& host = "tovrin.local")
    {
        try {
            tovrin::testing::runToEnd(loop, fetchSystemVersion(host));
            return "passed";
        } catch (const Error& error) {
            return "error " + std::to_string(error.status()) + " " + error.message();
        } catch (const platform::http::URLError& error) {
            return "url " + std::to_string(static_cast<int>(error.code()));
        }
    }

    // Sets the reply first and probes afterwards, so each case sees its own name and version.
    std::string probeAnswering(const std::string& name, const std::string& version)
    {
        device.replyTo("system.version", {DeviceReply::result(json::Json{{"version", version}, {"name", name}}.dump())});
        return probe();
    }

    testing::SimulatedDevice device;
};

TEST_F(SystemVersionProbeTest, OnlyATovrinOSNameWithAVersionOfOneTo64BytesPasses)
{
    // The status is 200 because the HTTP exchange succeeded; it is the content that was refused.
    const std::string notOurs = "error 200 system.version: not a tovrinOS response";
    struct Case {
        std::string name;
        std::string version;
        std::string expected;
    };
    // The name has to begin with "tovrinOS" and a space, in that case. Nothing need follow the
    // space, so "tovrinOS " passes while "tovrinOS" fails.
    const std::vector<Case> cases = {
        {"tovrinOS 1.2", "1.2.0", "passed"},
        {"tovrinOS ", "1", "passed"},
        {"tovrinOS 1.2", std::string(64, '9'), "passed"},
        {"tovrinOS 1.2", std::string(65, '9'), notOurs},
        {"tovrinOS 1.2", "", notOurs},
        // 32 two-byte characters are 64 bytes; 33 are too many though far fewer than 64 characters.
        {"tovrinOS 1.2", [] { std::string v; for (int i = 0; i < 32; ++i) v += "\u00e9"; return v; }(), "passed"},
        {"tovrinOS 1.2", [] { std::string v; for (int i = 0; i < 33; ++i) v += "\u00e9"; return v; }(), notOurs},
        {"tovrinOS", "1.2.0", notOurs},
        {"TovrinOS 1.2", "1.2.0", notOurs},
        {"my tovrinOS 1.2", "1.2.0", notOurs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probeAnswering(c.name, c.version), c.expected) << c.name << " / " << c.version;

    // The last request stands for the others, since the cases differ in their replies and not in
    // what is asked.
    auto request = device.received().back();
    EXPECT_FALSE(request.secure);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/trpc/system.version");
    EXPECT_EQ(request.header("Cache-Control"), "no-store");
}

TEST_F(SystemVersionProbeTest, FailedRepliesAndBadHostsFailTheProbe)
{
    device.replyTo("system.version", {DeviceReply::error(404, "No such procedure")});
    EXPECT_EQ(probe(), "error 404 No such procedure");

    DeviceReply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "http://tovrin.local/elsewhere"}};
    device.replyTo("system.version", {redirect});
    // A redirect that was followed would ask for /elsewhere and could not end in 302, so this
    // message shows that it is reported as a failure instead.
    EXPECT_EQ(probe(), "error 302 system.version failed (302)");

    // The name is valid and the body is well-formed JSON. The URL error shows that the size stops
    // it before the 64-byte version check, which would have given the "not a tovrinOS response"
    // error.
    DeviceReply oversized = DeviceReply::result(json::Json{{"version", std::string(16400, '1')}, {"name", "tovrinOS 1"}}.dump());
    device.replyTo("system.version", {oversized});
    EXPECT_EQ(probe(), "url -1103");

    // Kept to show that the two hosts below are refused before a request goes out; that is also
    // why their status is 0.
    const auto sent = device.received().size();
    EXPECT_EQ(probe("tovrin .local"), "error 0 Invalid host: tovrin .local");
    // In a URL the part before the @ is user information, so this text would otherwise lead to
    // tovrin.local itself.
    EXPECT_EQ(probe("me@tovrin.local"), "error 0 Invalid host: me@tovrin.local");
    EXPECT_EQ(device.received().size(), sent);
}

}
}
