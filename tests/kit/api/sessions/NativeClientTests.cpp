/*
 * Checks how a system release string is shortened to a version text, and that the client
 * description takes its app versions from the main bundle.
 */
#include "kit/api/sessions/NativeClient.h"

#include "core/Json.h"
#include "kit/api/sessions/OperatingSystemVersion.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/Replaced.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

TEST(OperatingSystemVersionTest, ThePatchNumberIsWrittenOnlyWhenItIsNotZero)
{
    // Reading stops at the first part that is not a number, and parts not read count as zero:
    // "4.x.2" gives 4.0, without its 2.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"14.5.0", "14.5"},       {"14.5.1", "14.5.1"}, {"6.1.0-18-amd64", "6.1"},
        {"6.8.12+deb13", "6.8.12"}, {"5.15", "5.15"},     {"6", "6.0"},
        {"", "0.0"},              {"linux", "0.0"},     {"4.x.2", "4.0"},
    };
    for (auto [release, text] : cases)
        EXPECT_EQ(OperatingSystemVersion::parse(release).text(), text) << release;
    EXPECT_NE(OperatingSystemVersion::running().text(), "0.0");
}

TEST(NativeClientTest, DescribesTheDesktopClientWithTheBundlesVersionsEvenWhenEmpty)
{
    auto bundle = platform::bundle::Bundle::built();
    bundle.shortVersion = "2.4";
    bundle.version = "";
    // The replaced bundle is needed just while the description is built, so it lives no longer
    // than this lambda.
    const NativeClient client = [&] {
        const testing::Replaced mainBundle(&platform::bundle::Bundle::replaceMain, bundle);
        return NativeClient::current();
    }();

    EXPECT_EQ(client.toJson(), json::Json::parse(R"({"id":"tovrin","platform":"macos","deviceClass":"desktop",
        "appVersion":"2.4","appBuild":"","osVersion":")" + OperatingSystemVersion::running().text() + R"("})"));
}

}
}
