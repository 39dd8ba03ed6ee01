/*
 * Checks how two IdentifiedDevice values compare and which of their fields go into the discovery
 * info.
 */
#include "kit/devices/IdentifiedDevice.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// All fields but the certificate are fixed, so two devices made here can differ in nothing else.
IdentifiedDevice device(std::optional<std::vector<std::uint8_t>> certificate)
{
    return IdentifiedDevice("192.168.1.20", "tovrin.local", {"192.168.1.20"}, "Tovrin", "dev-1", "T1", true,
                            std::move(certificate));
}

TEST(IdentifiedDeviceTest, EqualityComparesCertificateBytesByContentAndAbsence)
{
    EXPECT_EQ(device(std::vector<std::uint8_t>{0x30, 0x82}), device(std::vector<std::uint8_t>{0x30, 0x82}));
    EXPECT_NE(device(std::vector<std::uint8_t>{0x30, 0x82}), device(std::vector<std::uint8_t>{0x30, 0x83}));
    // An empty certificate is present and thus unequal to an absent one. In the next pair the
    // certificates are both absent and only the onboarded flag differs.
    EXPECT_NE(device(std::vector<std::uint8_t>{}), device(std::nullopt));
    EXPECT_NE(device(std::nullopt), IdentifiedDevice("192.168.1.20", "tovrin.local", {"192.168.1.20"}, "Tovrin",
                                                    "dev-1", "T1", false, std::nullopt));
}

TEST(IdentifiedDeviceTest, DiscoveryInfoIsMadeOfTheReportedIdModelAndOnboarding)
{
    auto info = device(std::nullopt).discoveryInfo();
    EXPECT_EQ(info.id, "dev-1");
    EXPECT_EQ(info.device, "T1");
    EXPECT_TRUE(info.onboarded);
}

}
}
