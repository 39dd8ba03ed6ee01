/*
 * Checks the record describing an app: strict decoding, encoding, equality, its web and icon URLs,
 * and the handling of its default credentials. Decoding judges types but not ranges, so an
 * impossible port can be stored; webURL is where it is refused. Both URL methods return an empty
 * optional when no valid URL can be built. Credentials can be dropped with withoutCredentials, and
 * the debug text hides the password.
 */
#include "kit/api/records/AppSummary.h"

#include "tests/support/RecordDecoding.h"
#include "tests/support/SecretRecords.h"

#include <cmath>

namespace tovrin::Tovrind {
namespace {

// Checked at compile time, so a change that makes either credential-bearing type satisfy
// CanReachALog stops the build instead of failing a test.
static_assert(!testing::CanReachALog<AppSummary>);
static_assert(!testing::CanReachALog<AppSummary::Credentials>);

TEST(AppSummaryTest, DecodesStrictly)
{
    // Only id is required; the other known fields may be absent or null. A present value must have
    // the exact type, so port 8080.5 and the string "8080" both fail.
    testing::expectDecoding<AppSummary>({
        {R"({"id":"files"})", true},
        {R"({"id":"files","name":null,"version":null,"icon":null,"state":null,"progress":null,"port":null,"path":null,
             "torOnly":null,"requiresHttps":null,"credentials":null,"category":"tools"})", true},
        {R"({"id":"files","progress":42,"port":8080,"credentials":{}})", true},
        {R"({"name":"Files"})", false},
        {R"({"id":null})", false},
        {R"({"id":"files","port":8080.5})", false},
        {R"({"id":"files","port":"8080"})", false},
        {R"({"id":"files","progress":"50%"})", false},
        {R"({"id":"files","torOnly":"no"})", false},
        {R"({"id":"files","credentials":"admin"})", false},
        {R"({"id":"files","credentials":{"defaultPassword":1234}})", false},
        {R"({"id":"files","credentials":{"showBeforeOpen":"true"}})", false},
    });
}

TEST(AppSummaryTest, RoundTripsAndWritesNoAbsentField)
{
    // The port is 2^53 + 1, far beyond any real port, and survives only if it stays an integer
    // throughout; a double would turn it into 9007199254740992.
    AppSummary full{"files", "Files", "2.1", "https://cdn.example/files.svg", "running", 0.1, 9007199254740993, "/files",
                    false, true, AppSummary::Credentials{"admin", "hunter2", true}};
    EXPECT_EQ(testing::roundTripped(full), full);

    auto bare = testing::decoded<AppSummary>(R"({"id":"files","credentials":null})");
    EXPECT_EQ(bare, AppSummary{"files"});
    // Null and absent both decode to an empty optional, which is left out when writing. A present
    // false is still written, as the next check shows.
    EXPECT_EQ(json::encode(bare).dump(), R"({"id":"files"})");
    EXPECT_EQ(json::encode(AppSummary::Credentials{std::nullopt, std::nullopt, false}).dump(), R"({"showBeforeOpen":false})");
}

TEST(AppSummaryTest, SummariesWithANaNProgressAreNeverEqual)
{
    // NaN compares unequal even to itself, so a memberwise comparison makes the summary differ
    // from its own copy. Code looking for changes by equality would see one each time.
    AppSummary summary{"files"};
    summary.progress = std::nan("");
    EXPECT_NE(summary, summary);
}

TEST(AppSummaryTest, WebURLIsBuiltFromPortAndPathOnly)
{
    auto summary = [](std::optional<std::int64_t> port, std::optional<std::string> path, std::optional<bool> torOnly = std::nullopt) {
        AppSummary app{"files"};
        app.port = port;
        app.path = std::move(path);
        app.torOnly = torOnly;
        // Set in every case, including those expecting an http URL, to show that the scheme comes
        // from the argument and not from this flag.
        app.requiresHttps = true;
        return app;
    };
    struct Case {
        AppSummary app;
        std::string host;
        const char* scheme;
        std::optional<std::string> url;
    };
    // A missing leading slash is added, while an empty or absent path adds nothing after the port.
    // Reserved characters in the path are escaped, so "/a?b#c" becomes "/a%3Fb%23c" and cannot
    // start a query or fragment. Ports 0 to 65535 pass; torOnly or a missing port gives no URL.
    // The explicit length 26 keeps the text after the embedded null, which a plain C string would
    // cut off.
    const Case cases[] = {
        {summary(8080, "apps/home"), "192.168.1.20", "http", "http://192.168.1.20:8080/apps/home"},
        {summary(8080, "/apps/home"), "192.168.1.20", "http", "http://192.168.1.20:8080/apps/home"},
        {summary(8080, "/apps/home"), "tovrin.local", "https", "https://tovrin.local:8080/apps/home"},
        {summary(8080, ""), "tovrin.local", "http", "http://tovrin.local:8080"},
        {summary(8080, std::nullopt), "tovrin.local", "http", "http://tovrin.local:8080"},
        {summary(8080, "/my files"), "tovrin.local", "http", "http://tovrin.local:8080/my%20files"},
        {summary(8080, "apps", false), "tovrin.local", "http", "http://tovrin.local:8080/apps"},
        {summary(65535, std::nullopt), "tovrin.local", "http", "http://tovrin.local:65535"},
        {summary(0, std::nullopt), "tovrin.local", "http", "http://tovrin.local:0"},
        {summary(8080, "/a?b#c"), "[fd7a::1]", "https", "https://[fd7a::1]:8080/a%3Fb%23c"},
        {summary(8080, "apps", true), "tovrin.local", "http", std::nullopt},
        {summary(std::nullopt, "apps"), "tovrin.local", "http", std::nullopt},
        // A port the device got wrong must not turn into a broken address.
        {summary(65536, "apps"), "tovrin.local", "http", std::nullopt},
        {summary(-1, "apps"), "tovrin.local", "http", std::nullopt},
        // The host and scheme come from elsewhere; parts that would change the URL's meaning fail.
        {summary(8080, "apps"), "evil.example/x?", "http", std::nullopt},
        {summary(8080, "apps"), "user@tovrin.local", "http", std::nullopt},
        {summary(8080, "apps"), "", "http", std::nullopt},
        {summary(8080, "apps"), std::string("tovrin.local\0.evil.example", 26), "http", std::nullopt},
        {summary(8080, "apps"), "tovrin.local", "ht tp", std::nullopt},
        {summary(8080, "apps"), "tovrin.local", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.app.webURL(c.host, c.scheme), c.url) << c.app.debugDescription() << " on " << c.host;
}

TEST(AppSummaryTest, IconURLIsTheIconTextWhenItParses)
{
    struct Case {
        std::optional<std::string> icon;
        std::optional<std::string> url;
    };
    // Accepted text comes back unchanged, so a relative path stays relative and a data URL keeps
    // its escapes. Empty text, a space in the host, a newline and an embedded null give no URL.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"https://cdn.example/files.svg", "https://cdn.example/files.svg"},
        {"/assets/apps/files.svg", "/assets/apps/files.svg"},
        {"data:image/svg+xml,%3Csvg%2F%3E", "data:image/svg+xml,%3Csvg%2F%3E"},
        {"", std::nullopt},
        {"http://bad host/files.svg", std::nullopt},
        {"files\n.svg", std::nullopt},
        {std::string("https://cdn.example/\0@elsewhere", 31), std::nullopt},
    };
    for (const auto& c : cases) {
        AppSummary app{"files"};
        app.icon = c.icon;
        EXPECT_EQ(app.iconURL(), c.url) << c.icon.value_or("(none)");
    }
}

TEST(AppSummaryTest, WithoutCredentialsDropsOnlyTheCredentials)
{
    AppSummary app{"files", "Files"};
    EXPECT_EQ(app.withoutCredentials(), app);
    AppSummary withCredentials = app;
    withCredentials.credentials = AppSummary::Credentials{"admin", "hunter2", true};
    // app was copied before the credentials were set, so equality here shows that the other fields
    // are untouched.
    EXPECT_EQ(withCredentials.withoutCredentials(), app);
}

TEST(AppSummaryTest, DebugDescriptionRedactsTheDefaultPassword)
{
    AppSummary app{"files", "Files"};
    app.credentials = AppSummary::Credentials{"admin", "hunter2", true};
    auto description = app.debugDescription();
    EXPECT_EQ(description.find("hunter2"), std::string::npos) << description;
    // Looking for the marker as well as the missing secret tells redaction apart from leaving the
    // field out. The username stays readable.
    EXPECT_NE(description.find("defaultPassword: <redacted>"), std::string::npos) << description;
    EXPECT_NE(description.find("\"admin\""), std::string::npos) << description;
}

TEST(AppSummaryTest, HideCredentialsInputWritesAppIdThenValue)
{
    // Comparing the dumped text, not parsed values, also fixes the order of the keys.
    EXPECT_EQ(json::encode(HideCredentialsInput{"files", true}).dump(), R"({"appId":"files","value":true})");
}

}
}
