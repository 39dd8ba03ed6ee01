#include "kit/photobackup/PhotoBackupConfiguration.h"

#include "tests/support/RecordDecoding.h"

#include <functional>

namespace tovrin {
namespace {

PhotoBackupConfiguration configuration(std::string uploadBaseURL)
{
    return {"device-1", std::move(uploadBaseURL), {"source-1", "0", "Ada's phone"}, true, false, false};
}

PhotoBackupUploadRequest request(std::string url)
{
    PhotoBackupUploadRequest request;
    request.url = std::move(url);
    request.allowsCellularAccess = false;
    request.headerFields["Authorization"] = "Bearer token-1";
    request.headerFields["Content-Type"] = "application/octet-stream";
    request.httpMethod = "PUT";
    request.httpBody = "bytes";
    return request;
}

TEST(PhotoBackupConfigurationTest, UploadAddressMustBePlainHttpToTheTailscaleRange)
{
    struct Case {
        const char* address;
        bool valid;
    };
    const Case cases[] = {
        {"http://100.64.0.1", true},
        {"HTTP://100.127.255.255", true},
        {"hTtP://100.64.0.1:7000/upload/path?q=1#f", true},
        {"http://100.64.0.1/", true},
        {"http://100.63.255.255", false},
        {"http://100.128.0.1", false},
        {"https://100.64.0.1", false},
        {"ftp://100.64.0.1", false},
        {"http://100.064.0.1", false},
        {"http://100.64.0.1.", false},
        {"http://100.64.0.1.:80/", false},
        {"http://100.64.0.1.5/", false},
        {"http://tovrin.local", false},
        {"http://[::ffff:100.64.0.1]/", false},
        {"http://%31%30%30.64.0.1/", false},
        {"100.64.0.1", false},
        {"//100.64.0.1/", false},
        {"http:///100.64.0.1", false},
        {"http://100.64.0.1 /", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(configuration(c.address).hasValidUploadBaseURL(), c.valid) << c.address;
}

TEST(PhotoBackupConfigurationTest, RequestCheckNeedsFlagTokenAndOrigin)
{
    struct Case {
        const char* name;
        const char* uploadBaseURL;
        std::function<void(PhotoBackupUploadRequest&)> change;
        bool valid;
    };
    auto none = [](PhotoBackupUploadRequest&) {};
    const Case cases[] = {
        {"matching", "http://100.64.0.9", none, true},
        {"explicit port 80 against none", "http://100.64.0.9",
         [](auto& r) { r.url = "http://100.64.0.9:80/api/upload?id=3"; }, true},
        {"header name in another case", "http://100.64.0.9",
         [](auto& r) {
             r.headerFields.erase("Authorization");
             r.headerFields["aUTHORIZATION"] = "Bearer token-1";
         },
         true},
        {"scheme in capitals", "http://100.64.0.9", [](auto& r) { r.url = "HTTP://100.64.0.9/api/upload"; }, true},
        {"path, method and body are not examined", "http://100.64.0.9/base",
         [](auto& r) {
             r.url = "http://100.64.0.9/elsewhere";
             r.httpMethod = "DELETE";
             r.httpBody.reset();
         },
         true},
        {"port 8080", "http://100.64.0.9", [](auto& r) { r.url = "http://100.64.0.9:8080/api/upload"; }, false},
        {"another address", "http://100.64.0.9", [](auto& r) { r.url = "http://100.64.0.10/api/upload"; }, false},
        {"https", "http://100.64.0.9", [](auto& r) { r.url = "https://100.64.0.9:80/api/upload"; }, false},
        {"cellular differs", "http://100.64.0.9", [](auto& r) { r.allowsCellularAccess = true; }, false},
        {"lower-case bearer", "http://100.64.0.9", [](auto& r) { r.headerFields["Authorization"] = "bearer token-1"; }, false},
        {"trailing blank", "http://100.64.0.9", [](auto& r) { r.headerFields["Authorization"] = "Bearer token-1 "; }, false},
        {"other token", "http://100.64.0.9", [](auto& r) { r.headerFields["Authorization"] = "Bearer token-2"; }, false},
        {"no authorization", "http://100.64.0.9", [](auto& r) { r.headerFields.erase("authorization"); }, false},
        {"no URL", "http://100.64.0.9", [](auto& r) { r.url.reset(); }, false},
        {"invalid upload address", "https://100.64.0.9", [](auto& r) { r.url = "https://100.64.0.9/api/upload"; }, false},
    };
    for (const auto& c : cases) {
        auto sent = request("http://100.64.0.9/api/upload");
        c.change(sent);
        EXPECT_EQ(configuration(c.uploadBaseURL).isValidUploadRequest(sent, "token-1"), c.valid) << c.name;
    }
}

TEST(PhotoBackupConfigurationTest, RetargetKeepsThePathAndTakesSchemeHostAndPort)
{
    struct Case {
        const char* uploadBaseURL;
        const char* requestURL;
        std::optional<std::string> retargeted;
    };
    const Case cases[] = {
        {"http://100.64.0.9:7000/ignored", "https://other.example/api/upload?id=3", "http://100.64.0.9:7000/api/upload?id=3"},
        {"http://100.64.0.9/ignored", "https://other.example:8443/api/upload?id=3", "http://100.64.0.9/api/upload?id=3"},
        {"HTTP://100.64.0.9:7000", "https://other.example/api/upload#part", "HTTP://100.64.0.9:7000/api/upload#part"},
        {"http://100.64.0.9", "/api/upload?id=3", "http://100.64.0.9/api/upload?id=3"},
        {"http://100.64.0.9", "https://ada:secret@other.example/api/upload", "http://100.64.0.9/api/upload"},
        {"http://100.64.0.9:7000", "https://ada:secret@100.64.0.9/api/upload", "http://ada:secret@100.64.0.9:7000/api/upload"},
        {"http://100.64.0.9", "api/upload", std::nullopt},
        {"http://100.64.0.9", "mailto:ada@other.example", std::nullopt},
        {"http://100.64.0.9", "https://other example/", std::nullopt},
        {"https://100.64.0.9", "https://other.example/api/upload", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestURL);
        auto sent = request(c.requestURL);
        sent.allowsCellularAccess = true;
        auto retargeted = configuration(c.uploadBaseURL).retargetedUploadRequest(sent);
        ASSERT_EQ(retargeted.has_value(), c.retargeted.has_value());
        if (!retargeted)
            continue;
        auto expected = sent;
        expected.url = c.retargeted;
        expected.allowsCellularAccess = false;
        EXPECT_EQ(*retargeted, expected);
    }
    PhotoBackupUploadRequest withoutURL;
    EXPECT_EQ(configuration("http://100.64.0.9").retargetedUploadRequest(withoutURL), std::nullopt);
}

TEST(PhotoBackupConfigurationTest, DecodesStrictlyAndRoundTrips)
{
    testing::expectDecoding<PhotoBackupConfiguration>({
        {R"({"deviceId":"d","uploadBaseURL":"http://100.64.0.9","source":{"id":"s","accountId":"0","name":"n"},
             "includePhotos":true,"includeVideos":false,"allowsCellularAccess":false})", true},
        {R"({"deviceId":"d","uploadBaseURL":"https://invalid","source":{"id":"s","accountId":"0","name":"n"},
             "includePhotos":true,"includeVideos":false,"allowsCellularAccess":false,"extra":[1]})", true},
        {R"({"deviceId":"d","uploadBaseURL":"http://100.64.0.9","source":{"id":"s","accountId":"0","name":"n"},
             "includePhotos":true,"includeVideos":false})", false},
        {R"({"deviceId":"d","uploadBaseURL":"http://100.64.0.9","source":{"id":"s","accountId":"0"},
             "includePhotos":true,"includeVideos":false,"allowsCellularAccess":false})", false},
        {R"({"deviceId":"d","uploadBaseURL":"http://100.64.0.9","source":{"id":"s","accountId":"0","name":"n"},
             "includePhotos":1,"includeVideos":false,"allowsCellularAccess":false})", false},
    });
    auto original = configuration("https://not-usable");
    EXPECT_EQ(json::decode<PhotoBackupConfiguration>(json::encode(original)), original);
    auto changed = original;
    changed.source.name = "other";
    EXPECT_NE(changed, original);
}

}
}
