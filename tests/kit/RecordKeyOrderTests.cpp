#include "core/Json.h"
#include "kit/api/records/AppSummary.h"
#include "kit/api/records/AppUpdate.h"
#include "kit/api/records/DiskUsage.h"
#include "kit/api/records/PhotoBackupGrant.h"
#include "kit/api/records/PhotoBackupResourceReceipt.h"
#include "kit/api/records/Share.h"
#include "kit/api/sessions/NativeLoginInput.h"
#include "kit/api/sessions/NativeRefreshInput.h"
#include "kit/api/sessions/Session.h"
#include "kit/devices/SavedDevice.h"
#include "kit/photobackup/PhotoBackupConfiguration.h"
#include "kit/photobackup/PhotoBackupPreference.h"
#include "kit/photobackup/PhotoBackupPreferenceTarget.h"
#include "kit/photobackup/PhotoBackupSnapshot.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using namespace Tovrind;

// Readers may depend on the order of the written text, so every record writes its keys in the
// order it declares its fields, nested records included.
TEST(RecordKeyOrderTest, EveryEncodableRecordWritesItsFieldsInDeclarationOrder)
{
    const PhotoBackupSource source{"s1", "0", "Ada"};
    const NativeClient client{"tovrin", "macos", "desktop", "1.2", "34", "14.5"};
    struct Case {
        const char* record;
        json::Json encoded;
        const char* text;
    };
    const Case cases[] = {
        {"PhotoBackupSource", json::encode(source), R"({"id":"s1","accountId":"0","name":"Ada"})"},
        {"PhotoBackupConfiguration",
         json::encode(PhotoBackupConfiguration{"device-1", "http://100.64.0.1:8080/", source, true, false, true}),
         R"({"deviceId":"device-1","uploadBaseURL":"http://100.64.0.1:8080/","source":{"id":"s1","accountId":"0",)"
         R"("name":"Ada"},"includePhotos":true,"includeVideos":false,"allowsCellularAccess":true})"},
        {"PhotoBackupSnapshot",
         json::encode(PhotoBackupSnapshot{PhotoBackupPhase::uploading, PhotoBackupIssue::insufficientStorage, "full",
                                          Date::fromSecondsSinceReferenceDate(12.5), "s1",
                                          PhotoBackupStatistics{1, 2, 3, 4, 5, 6}}),
         R"({"phase":"uploading","issue":"insufficientStorage","lastError":"full","updatedAt":12.5,"sourceId":"s1",)"
         R"("statistics":{"queuedCount":1,"preparedCount":2,"uploadedPhotoCount":3,"uploadedVideoCount":4,)"
         R"("failedCount":5,"uploadedBytes":6}})"},
        {"PhotoBackupPreference", json::encode(PhotoBackupPreference{true, false, true}),
         R"({"includesPhotos":true,"includesVideos":false,"allowsCellular":true})"},
        {"PhotoBackupPreferenceTarget", json::encode(PhotoBackupPreferenceTarget{"device-1", "0"}),
         R"({"deviceId":"device-1","accountId":"0"})"},
        {"AppSummary",
         json::encode(AppSummary{"files", "Files", "2.0", "/icon.png", "running", 0.5, 8080, "/app", false, true,
                                 AppSummary::Credentials{"admin", "secret", true}}),
         R"({"id":"files","name":"Files","version":"2.0","icon":"/icon.png","state":"running","progress":0.5,)"
         R"("port":8080,"path":"/app","torOnly":false,"requiresHttps":true,"credentials":{"defaultUsername":"admin",)"
         R"("defaultPassword":"secret","showBeforeOpen":true}})"},
        {"HideCredentialsInput", json::encode(HideCredentialsInput{"files", true}),
         R"({"appId":"files","value":true})"},
        {"AppUpdate", json::encode(AppUpdate{"files", "2.1"}), R"({"id":"files","version":"2.1"})"},
        {"DiskUsage",
         json::encode(DiskUsage{100, 60, 10, 40, {{"files", 1.5}},
                                std::vector<DiskUsage::MachineUsage>{{"m1", "Laptop", "macos", 2.5}}}),
         R"({"size":100.0,"totalUsed":60.0,"system":10.0,"files":40.0,"apps":[{"id":"files","used":1.5}],)"
         R"("machines":[{"id":"m1","name":"Laptop","osId":"macos","used":2.5}]})"},
        {"Session", json::encode(Session{"device-1", "0", "access", 4102444800123, "device-token"}),
         R"({"deviceId":"device-1","accountId":"0","accessToken":"access","accessExpiresAt":4102444800123,)"
         R"("deviceToken":"device-token"})"},
        {"NativeLoginInput", json::encode(NativeLoginInput{"0", "password", "123456", client}),
         R"({"userId":"0","password":"password","totpToken":"123456","client":{"id":"tovrin","platform":"macos",)"
         R"("deviceClass":"desktop","appVersion":"1.2","appBuild":"34","osVersion":"14.5"}})"},
        {"NativeRefreshInput", json::encode(NativeRefreshInput{"device-token", client}),
         R"({"deviceToken":"device-token","client":{"id":"tovrin","platform":"macos","deviceClass":"desktop",)"
         R"("appVersion":"1.2","appBuild":"34","osVersion":"14.5"}})"},
        {"AddShareInput", json::encode(AddShareInput{"/home/ada"}), R"({"path":"/home/ada"})"},
        {"PhotoBackupGrantInput", json::encode(PhotoBackupGrantInput{"s1", "Laptop"}),
         R"({"sourceId":"s1","suggestedName":"Laptop"})"},
        {"PhotoBackupResourceReceiptInput",
         json::encode(PhotoBackupResourceReceiptInput{"s1", {{"key-1", "heic"}}}),
         R"({"sourceId":"s1","resources":[{"resourceKey":"key-1","fileExtension":"heic"}]})"},
        {"SavedDevice",
         json::encode(SavedDevice{.id = "device-1",
                                  .name = "Tovrin",
                                  .host = "tovrin.local",
                                  .addresses = {"100.64.0.1"},
                                  .model = "Tovrin One",
                                  .userName = "Ada",
                                  .wallpaperId = "dunes",
                                  .accountProfiles = std::map<std::string, SavedAccountProfile>{
                                      {"0", SavedAccountProfile{"Ada", "dunes", "210 40% 50%", "admin"}}},
                                  .lastAccountId = "0",
                                  .browserConnection = BrowserConnectionPreference::tailscale,
                                  .dashboardUsesHTTPS = true,
                                  .suppressHTTPSRequiredAppWarning = false}),
         R"({"id":"device-1","name":"Tovrin","host":"tovrin.local","addresses":["100.64.0.1"],"model":"Tovrin One",)"
         R"("userName":"Ada","wallpaperId":"dunes","accountProfiles":{"0":{"name":"Ada","wallpaperId":"dunes",)"
         R"("wallpaperBrandColorHsl":"210 40% 50%","role":"admin"}},"lastAccountId":"0",)"
         R"("browserConnection":"tailscale","dashboardUsesHTTPS":true,"suppressHTTPSRequiredAppWarning":false})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.encoded.dump(), c.text) << c.record;
}

}
}
