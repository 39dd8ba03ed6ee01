#include "kit/devices/SavedDevice.h"

#include "core/Json.h"
#include "kit/devices/IdentifiedDevice.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

SavedDevice minimalDevice()
{
    return SavedDevice{
        .id = "device-1",
        .name = "Tovrin",
        .host = "tovrin.local",
        .addresses = {},
        .model = std::nullopt,
        .userName = std::nullopt,
        .wallpaperId = std::nullopt,
        .accountProfiles = std::nullopt,
        .lastAccountId = std::nullopt,
        .browserConnection = std::nullopt,
        .dashboardUsesHTTPS = std::nullopt,
        .suppressHTTPSRequiredAppWarning = std::nullopt,
    };
}

SavedDevice fullDevice()
{
    return SavedDevice{
        .id = "device-1",
        .name = "Tovrin",
        .host = "tovrin.local",
        .addresses = {"192.168.1.20", "100.101.102.103"},
        .model = "Tovrin Kelpa",
        .userName = "Ada",
        .wallpaperId = "dunes",
        .accountProfiles = std::map<std::string, SavedAccountProfile>{
            {"0", {.name = "Ada", .wallpaperId = "dunes", .wallpaperBrandColorHsl = "210 40% 50%", .role = "owner"}},
            {"7", {.name = "Bo", .wallpaperId = "sea", .wallpaperBrandColorHsl = std::nullopt, .role = "member"}},
        },
        .lastAccountId = "0",
        .browserConnection = BrowserConnectionPreference::tailscale,
        .dashboardUsesHTTPS = true,
        .suppressHTTPSRequiredAppWarning = false,
    };
}

SavedDevice decoded(std::string_view text)
{
    return json::decode<SavedDevice>(json::Json::parse(text));
}

TEST(SavedDeviceTest, RequiredKeysAloneDecodeWithEveryOptionalAbsentAndEncodeBackToThem)
{
    auto device = decoded(R"({"id":"device-1","name":"Tovrin","host":"tovrin.local","addresses":[]})");
    EXPECT_EQ(device, minimalDevice());
    EXPECT_EQ(device.toJson(), json::Json::parse(R"({"id":"device-1","name":"Tovrin","host":"tovrin.local","addresses":[]})"));
}

TEST(SavedDeviceTest, NullOptionalsDecodeAsAbsentAndUnknownKeysAreIgnored)
{
    auto device = decoded(R"({"id":"device-1","name":"Tovrin","host":"tovrin.local","addresses":[],
        "model":null,"userName":null,"wallpaperId":null,"accountProfiles":null,"lastAccountId":null,
        "browserConnection":null,"dashboardUsesHTTPS":null,"suppressHTTPSRequiredAppWarning":null,"future":1})");
    EXPECT_EQ(device, minimalDevice());
}

TEST(SavedDeviceTest, EveryFieldSurvivesARoundTripUnderItsOwnKey)
{
    auto encoded = fullDevice().toJson();
    EXPECT_EQ(encoded["browserConnection"], "tailscale");
    EXPECT_EQ(encoded["suppressHTTPSRequiredAppWarning"], false);
    EXPECT_EQ(encoded["accountProfiles"]["0"]["wallpaperBrandColorHsl"], "210 40% 50%");
    EXPECT_FALSE(encoded["accountProfiles"]["7"].contains("wallpaperBrandColorHsl")) << "absent is not written as null";
    EXPECT_EQ(json::decode<SavedDevice>(encoded), fullDevice());
}

TEST(SavedDeviceTest, DecodingFailsOnAMissingRequiredKeyAWrongTypeOrAnUnknownPreference)
{
    struct Case {
        const char* what;
        const char* changes;
    };
    const Case cases[] = {
        {"no id", R"({"id":null})"},
        {"no addresses", R"({"addresses":null})"},
        {"a number as name", R"({"name":7})"},
        {"an address that is no text", R"({"addresses":["tovrin.local",4]})"},
        {"a Boolean written as text", R"({"dashboardUsesHTTPS":"true"})"},
        {"a preference in other letter case", R"({"browserConnection":"Tailscale"})"},
        {"an unknown preference", R"({"browserConnection":"bluetooth"})"},
        {"a profile without a role", R"({"accountProfiles":{"0":{"role":null}}})"},
        {"profiles as a list", R"({"accountProfiles":[]})"},
    };
    for (const auto& c : cases) {
        auto object = fullDevice().toJson();
        // A key patched with null is removed.
        object.merge_patch(json::Json::parse(c.changes));
        EXPECT_THROW(json::decode<SavedDevice>(object), json::DecodingError) << c.what;
    }
}

TEST(SavedDeviceTest, ConnectionHostsAreHostThenAddressesWithoutEmptiesOrCaseRepeats)
{
    auto device = minimalDevice();
    device.host = "Tovrin-Kelpa.local";
    device.addresses = {"tovrin-kelpa.local", "", "192.168.1.20"};
    EXPECT_EQ(device.connectionHosts(), (std::vector<std::string>{"Tovrin-Kelpa.local", "192.168.1.20"}));
}

TEST(SavedDeviceTest, AddressChangesKeepTheHostListClean)
{
    auto device = minimalDevice();
    device.addresses = {"192.168.1.20", "Tovrin.local"};
    device.rememberConnectionCandidates({"tovrin.local", "10.0.0.5", "", "192.168.1.20"});
    EXPECT_EQ(device.addresses, (std::vector<std::string>{"192.168.1.20", "Tovrin.local", "10.0.0.5"}));
    device.replaceAvailableAddresses({"100.101.102.103", "", "100.101.102.103", "10.0.0.5"});
    EXPECT_EQ(device.addresses, (std::vector<std::string>{"100.101.102.103", "10.0.0.5"}));
}

TEST(SavedDeviceTest, PhotoBackupHostPrefersATailscaleAddressOverATailscaleHost)
{
    auto device = minimalDevice();
    device.host = "100.64.0.1";
    device.addresses = {"192.168.1.20", "100.127.255.255", "100.101.102.103"};
    EXPECT_EQ(device.photoBackupHost(), "100.127.255.255");
    device.addresses = {"100.128.0.0", "100.63.255.255"};
    EXPECT_EQ(device.photoBackupHost(), "100.64.0.1");
    device.host = "tovrin.local";
    EXPECT_EQ(device.photoBackupHost(), std::nullopt);
}

TEST(SavedDeviceTest, MergingAnIdentificationReplacesOnlyTheOldLocalNames)
{
    auto device = fullDevice();
    device.addresses = {"Tovrin.local", "100.101.102.103", "tovrin-nas", "192.168.1.20"};
    IdentifiedDevice identified("192.168.1.21", "tovrin-new.local", {"192.168.1.20", "192.168.1.21"}, "New name",
                                "device-1", "Tovrin Torsk", true, std::nullopt);

    auto merged = device;
    merged.mergeVerifiedDiscovery(identified);
    auto expected = device;
    expected.host = "192.168.1.21";
    expected.addresses = {"100.101.102.103", "tovrin-nas", "192.168.1.20", "192.168.1.21"};
    expected.name = "New name";
    expected.model = "Tovrin Torsk";
    EXPECT_EQ(merged, expected);

    IdentifiedDevice another("10.0.0.9", "other.local", {"10.0.0.9"}, "Other", "Device-1", "Other", true, std::nullopt);
    merged = device;
    merged.mergeVerifiedDiscovery(another);
    EXPECT_EQ(merged, device) << "an identification of another id changes nothing";
}

TEST(SavedDeviceTest, AddressTestsFollowTheAddressRules)
{
    EXPECT_TRUE(SavedDevice::isTailscaleAddress("100.64.0.0"));
    EXPECT_FALSE(SavedDevice::isTailscaleAddress("192.168.1.20"));
    EXPECT_TRUE(SavedDevice::isIPv4Address("8.8.8.8"));
    EXPECT_FALSE(SavedDevice::isIPv4Address("tovrin.local"));
    EXPECT_TRUE(SavedDevice::isBonjourHostname("Tovrin.LOCAL"));
    EXPECT_FALSE(SavedDevice::isBonjourHostname("local"));
    EXPECT_TRUE(SavedDevice::isValidLocalEndpointHost("8.8.8.8"));
    EXPECT_FALSE(SavedDevice::isValidLocalEndpointHost("tovrin"));
}

TEST(SavedDeviceTest, DisplayNamePrefersTheUserThenTheModelThenTheName)
{
    struct Case {
        std::optional<std::string> userName;
        std::optional<std::string> model;
        std::string expected;
    };
    const Case cases[] = {
        {"Ada", "Tovrin Kelpa", "Ada\u2019s Tovrin Kelpa"},
        {"Ada", std::nullopt, "Ada\u2019s Tovrin"},
        {"", "Tovrin Kelpa", "\u2019s Tovrin Kelpa"},
        {std::nullopt, "Tovrin Kelpa", "Tovrin Kelpa"},
        {std::nullopt, std::nullopt, "Tovrin"},
    };
    for (const auto& c : cases) {
        auto device = minimalDevice();
        device.userName = c.userName;
        device.model = c.model;
        EXPECT_EQ(device.displayName(), c.expected);
    }
}

TEST(SavedDeviceTest, SavingAnAccountProfileCreatesTheMapAndMakesItTheLastAccount)
{
    auto device = minimalDevice();
    EXPECT_EQ(device.accountProfile("0"), std::nullopt);
    device.saveAccountProfile("0", "Ada", "dunes", std::nullopt, "owner");
    SavedAccountProfile ada{.name = "Ada", .wallpaperId = "dunes", .wallpaperBrandColorHsl = std::nullopt, .role = "owner"};
    EXPECT_EQ(device.accountProfiles, (std::map<std::string, SavedAccountProfile>{{"0", ada}}));
    EXPECT_EQ(device.lastAccountId, "0");
    EXPECT_EQ(device.userName, "Ada");
    EXPECT_EQ(device.wallpaperId, "dunes");

    device.saveAccountProfile("7", "Bo", "sea", "1 2% 3%", "member");
    device.saveAccountProfile("0", "Ada L.", "forest", std::nullopt, "owner");
    EXPECT_EQ(device.accountProfiles->size(), 2u);
    EXPECT_EQ(device.accountProfile("0")->wallpaperId, "forest") << "a profile of the same account is replaced";
    EXPECT_EQ(device.accountProfile("7")->wallpaperBrandColorHsl, "1 2% 3%");
    EXPECT_EQ(device.lastAccountId, "0");
    EXPECT_EQ(device.userName, "Ada L.");
    EXPECT_EQ(device.accountProfile("9"), std::nullopt);
}

TEST(SavedDeviceTest, EqualityComparesTextsExactly)
{
    auto other = fullDevice();
    other.host = "Tovrin.local";
    EXPECT_NE(other, fullDevice());
    other = fullDevice();
    (*other.accountProfiles)["7"].wallpaperBrandColorHsl = "";
    EXPECT_NE(other, fullDevice()) << "an empty text is not an absent one";
}

TEST(BrowserConnectionPreferenceTest, RawValuesAreExact)
{
    for (auto preference : {BrowserConnectionPreference::automatic, BrowserConnectionPreference::localNetwork,
                            BrowserConnectionPreference::tailscale})
        EXPECT_EQ(browserConnectionPreference(rawValue(preference)), preference);
    EXPECT_EQ(rawValue(BrowserConnectionPreference::localNetwork), "localNetwork");
    EXPECT_EQ(browserConnectionPreference("localnetwork"), std::nullopt);
    EXPECT_EQ(browserConnectionPreference(""), std::nullopt);
}

}
}
