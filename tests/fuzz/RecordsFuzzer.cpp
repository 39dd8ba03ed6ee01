// Feeds arbitrary bytes, taken as a reply body, to the decoding of every device API record and
// checks what the records derive from whatever decodes: no crash, no sanitizer report, and
// encodable records decode back to themselves.

#include "core/Json.h"
#include "kit/api/records/Account.h"
#include "kit/api/records/AppSummary.h"
#include "kit/api/records/AppUpdate.h"
#include "kit/api/records/DiskUsage.h"
#include "kit/api/records/LocalHTTPSIdentity.h"
#include "kit/api/records/PhotoBackupGrant.h"
#include "kit/api/records/PhotoBackupResourceReceipt.h"
#include "kit/api/records/Share.h"
#include "kit/api/records/SystemVersion.h"
#include "kit/api/records/UserInfo.h"
#include "kit/api/records/Wallpaper.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/requests/Error.h"
#include "kit/devices/DiscoveryInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace tovrin::Tovrind {
namespace {

// The reply's "result"."data" as T, or nothing when the body holds no such envelope.
template <typename T>
std::optional<T> decodeReplyData(std::string_view body)
{
    try {
        return decodeEnvelope<T>(body, 200, "records.fuzz");
    } catch (const Error&) {
        return std::nullopt;
    }
}

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "records fuzzer: %s\n", what);
        std::abort();
    }
}

template <typename T>
T reencoded(const T& value)
{
    auto text = json::encode(value).dump();
    auto parsed = json::parse(text);
    require(parsed.has_value(), "an encoded record is not JSON");
    return json::decode<T>(*parsed);
}

// A failed reply always fails, with its own status, whatever its body holds.
void checkFailedReply(std::string_view body)
{
    try {
        (void)decodeEnvelope<IgnoredResult>(body, 500, "records.fuzz");
        require(false, "a reply with status 500 succeeded");
    } catch (const Error& error) {
        require(error.status() == 500 && error.kind() == Error::Kind::server, "a failed reply lost its status or kind");
    }
}

void checkAccounts(std::string_view body)
{
    for (const auto& account : decodeReplyData<std::vector<Account>>(body).value_or(std::vector<Account>{})) {
        for (auto rendition : {WallpaperImageRendition::large, WallpaperImageRendition::medium, WallpaperImageRendition::jpegFallback})
            (void)wallpaperImagePath(account.wallpaper.id, rendition);
    }
}

void checkApplications(std::string_view body)
{
    for (const auto& app : decodeReplyData<std::vector<AppSummary>>(body).value_or(std::vector<AppSummary>{})) {
        (void)app.iconURL();
        (void)app.debugDescription();
        for (auto host : {"tovrin.local", "192.168.1.20"}) {
            auto url = app.webURL(host, "http");
            require(!url || url->starts_with(std::string("http://") + host + ":"), "a web address left the given host");
        }
        require(!app.withoutCredentials().credentials, "credentials survived withoutCredentials");
        require(reencoded(app) == app, "an application summary changed on a round trip");
    }
}

void checkDiskUsage(std::string_view body)
{
    if (auto usage = decodeReplyData<DiskUsage>(body)) {
        (void)usage->appsUsed();
        (void)usage->machinesUsed();
        require(reencoded(*usage) == *usage, "a disk usage changed on a round trip");
    }
}

void checkPhotoBackup(std::string_view body)
{
    if (auto grant = decodeReplyData<PhotoBackupGrant>(body))
        require(reencoded(grant->source) == grant->source, "a photo-backup source changed on a round trip");
    (void)decodeReplyData<std::vector<PhotoBackupResourceReceipt>>(body);
}

void checkUpdates(std::string_view body)
{
    for (const auto& update : decodeReplyData<std::vector<AppUpdate>>(body).value_or(std::vector<AppUpdate>{})) {
        auto again = reencoded(update);
        require(again.id == update.id && again.version == update.version, "an application update changed on a round trip");
    }
}

}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tovrin::Tovrind;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)decodeReplyData<DiscoveryInfo>(body);
    (void)decodeReplyData<LocalHTTPSIdentity>(body);
    (void)decodeReplyData<SystemVersion>(body);
    (void)decodeReplyData<UserInfo>(body);
    (void)decodeReplyData<std::vector<Share>>(body);
    checkFailedReply(body);
    checkAccounts(body);
    checkApplications(body);
    checkDiskUsage(body);
    checkPhotoBackup(body);
    checkUpdates(body);
    return 0;
}
