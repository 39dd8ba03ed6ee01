#include "kit/api/discovery/ManualAddress.h"

#include "tests/support/CandidatePrinter.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using Kind = ManualAddressKind;

TEST(ManualAddressTest, TypedTextIsClassifiedOrRefused)
{
    struct Case {
        const char* typed;
        std::optional<ClassifiedAddress> expected;
    };
    const std::vector<Case> cases = {
        {" HTTPS://192.168.1.20/ \n", ClassifiedAddress{"192.168.1.20", Kind::direct}},
        {"192.168.1.20.", ClassifiedAddress{"192.168.1.20", Kind::direct}},
        {"http://Tovrin.LOCAL", ClassifiedAddress{"tovrin.local", Kind::direct}},
        {"Tovrin.Local.", ClassifiedAddress{"tovrin.local", Kind::direct}},
        {"100.101.102.103", ClassifiedAddress{"100.101.102.103", Kind::direct}},
        {"10.0.0.1", ClassifiedAddress{"10.0.0.1", Kind::direct}},
        {"169.254.3.4", ClassifiedAddress{"169.254.3.4", Kind::direct}},
        {"172.31.0.9", ClassifiedAddress{"172.31.0.9", Kind::direct}},
        {"tovrin", ClassifiedAddress{"tovrin", Kind::shortName}},
        {"https://Tovrin/", ClassifiedAddress{"tovrin", Kind::shortName}},
        {"tovrin.tail1234.ts.net", ClassifiedAddress{"tovrin.tail1234.ts.net", Kind::magicDNS}},
        {"203.0.113.5", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"172.32.0.1", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {".", std::nullopt},
        {"192.168.1.20..", std::nullopt},
        {"a..b", std::nullopt},
        {"tovrin.example.com", std::nullopt},
        {"ts.net", std::nullopt},
        {"http://tovrin.local:80/", std::nullopt},
        {"http://tovrin.local:/", std::nullopt},
        {"http://tovrin.local/dashboard", std::nullopt},
        {"http://me@tovrin.local", std::nullopt},
        {"http://me:secret@tovrin.local", std::nullopt},
        {"http://tovrin.local/?x=1", std::nullopt},
        {"http://tovrin.local/#top", std::nullopt},
        {"http://", std::nullopt},
        {"http://tovrin%2elocal", std::nullopt},
        {"ftp://tovrin.local", std::nullopt},
        {"tovrin.local/x", std::nullopt},
        {"tovrin local", std::nullopt},
        {"-tovrin", std::nullopt},
        {"http://[fe80::1]/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyAddress(c.typed), c.expected) << '"' << c.typed << '"';
}

TEST(ManualAddressTest, NormalisingKeepsPlainTextForTheClassifier)
{
    EXPECT_EQ(normalizeAddress("  Tovrin.Local.\t"), "tovrin.local.");
    EXPECT_EQ(normalizeAddress("not a host"), "not a host");
    EXPECT_EQ(normalizeAddress("HTTP://Tovrin.Local/"), "tovrin.local");
    EXPECT_EQ(normalizeAddress("https://tovrin.local:443"), std::nullopt);
}

TEST(ManualAddressTest, CandidatesKeepOnlyTheAllowedLookedUpAddresses)
{
    struct Case {
        const char* typed;
        std::vector<std::string> lookedUp;
        std::optional<Candidate> expected;
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", {"10.0.0.1"}, Candidate{"192.168.1.20", {}, "192.168.1.20", {}, {}, {}}},
        {"Tovrin.local", {}, Candidate{"tovrin.local", {}, "tovrin.local", {}, {}, {}}},
        {"tovrin", {"192.168.1.20", "203.0.113.5", "192.168.1.20"},
         Candidate{"192.168.1.20", {"192.168.1.20"}, "tovrin", {}, {}, {}}},
        {"tovrin", {"203.0.113.5"}, std::nullopt},
        {"tovrin", {}, std::nullopt},
        {"tovrin.tail1234.ts.net", {"192.168.1.20", "100.80.1.2"},
         Candidate{"100.80.1.2", {"100.80.1.2"}, "tovrin.tail1234.ts.net", {}, {}, {}}},
        {"tovrin.tail1234.ts.net", {"192.168.1.20"}, std::nullopt},
        {"203.0.113.5", {"192.168.1.20"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manualCandidate(c.typed, c.lookedUp), c.expected) << c.typed;
}

}
}
