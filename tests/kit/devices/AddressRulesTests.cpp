/*
 * Tables of addresses and host names with the answers expected from the address rules. They go
 * from strict IPv4 parsing through the Tailscale and private ranges to host name syntax and the
 * choice of hosts allowed as a local endpoint. The last tests cover removing duplicates from a
 * host list. Most rows sit right at a boundary, so that moving a limit by one changes an answer.
 */
#include "kit/devices/AddressRules.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// Joins count labels of length letters with dots between them and none at the end: labels(2, 3)
// gives "aaa.aaa".
std::string labels(std::size_t count, std::size_t length)
{
    std::string name;
    for (std::size_t index = 0; index < count; ++index)
        name += (index ? "." : "") + std::string(length, 'a');
    return name;
}

TEST(AddressRulesTest, ParseIPv4AcceptsOnlyStrictDottedQuads)
{
    struct Case {
        std::string text;
        std::optional<IPv4Octets> octets;
    };
    // Four parts from 0 to 255, with nothing around them. Leading zeros are refused even where the
    // value would fit, since some parsers read "010" as octal 8. The very long last part must be
    // refused rather than overflow into a small number.
    const Case cases[] = {
        {"0.0.0.0", IPv4Octets{0, 0, 0, 0}},
        {"255.255.255.255", IPv4Octets{255, 255, 255, 255}},
        {"100.64.0.1", IPv4Octets{100, 64, 0, 1}},
        {"256.1.1.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {"1.2.3.04", std::nullopt},
        {"00.1.2.3", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.0x4", std::nullopt},
        {"1.2.3.1000000000000000000000004", std::nullopt},
        // Arabic-Indic and fullwidth digits are digits to Unicode, not to an address.
        {"1.2.3.\xD9\xA4", std::nullopt},
        {"1.2.3.\xEF\xBC\x94", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIPv4(c.text), c.octets) << c.text;
}

TEST(AddressRulesTest, AddressRangesFollowTheirBoundaries)
{
    struct Case {
        std::string text;
        bool tailscale;
        bool isPrivate;
    };
    const Case cases[] = {
        {"100.63.255.255", false, false},
        {"100.64.0.0", true, true},
        {"100.127.255.255", true, true},
        {"100.128.0.0", false, false},
        {"10.0.0.1", false, true},
        {"10.255.255.255", false, true},
        {"172.15.0.1", false, false},
        {"172.16.0.1", false, true},
        {"172.31.255.255", false, true},
        {"172.32.0.1", false, false},
        {"169.254.1.1", false, true},
        {"169.253.1.1", false, false},
        {"192.168.0.1", false, true},
        {"192.169.0.1", false, false},
        {"127.0.0.1", false, false},
        {"8.8.8.8", false, false},
        {"010.0.0.1", false, false},
        {"100.64.0.1.", false, false},
        {"tovrin.local", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTailscaleAddress(c.text), c.tailscale) << c.text;
        EXPECT_EQ(isPrivateIPv4(c.text), c.isPrivate) << c.text;
    }
}

TEST(AddressRulesTest, HostNameRulesCountBytesAndCheckEveryLabel)
{
    struct Case {
        std::string text;
        bool valid;
        bool local;
    };
    // A local name needs a label before ".local", in any letter case, so "local" alone is valid
    // but not local. A dotted quad passes as a host name because labels may be all digits. A
    // trailing dot leaves an empty label and is refused.
    const Case cases[] = {
        {"tovrin", true, false},
        {"tovrin.local", true, true},
        {"Tovrin-2.LOCAL", true, true},
        {"a.b.Local", true, true},
        {"local", true, false},
        {"tovrin.local.", false, false},
        {"tovrin..local", false, false},
        {".tovrin.local", false, false},
        {"tovrin_1.local", false, false},
        {"-tovrin.local", false, false},
        {"tovrin-.local", false, false},
        {"to-vr--in.local", true, true},
        {"tovrin.local-", false, false},
        {"tovrin local", false, false},
        {"100.64.0.1", true, false},
        {"", false, false},
        // 4 labels of 62 bytes and their 3 dots: 251 bytes.
        {labels(4, 62) + ".a", true, false},
        {labels(4, 62) + ".ab", false, false},
        {labels(1, 63) + ".local", true, true},
        {labels(1, 64) + ".local", false, false},
        {"caf\xC3\xA9.local", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidHostname(c.text), c.valid) << c.text;
        EXPECT_EQ(isLocalHostname(c.text), c.local) << c.text;
    }
    // Proves that the longest accepted row is really at the limit: 251 + 2 = 253 bytes, while
    // ".ab" makes 254 and is refused. A single label may have 63 bytes, not 64.
    ASSERT_EQ((labels(4, 62) + ".a").size(), 253u);
}

TEST(AddressRulesTest, LocalEndpointHostIsAnyDottedQuadOrALocalName)
{
    // A quad does not have to be private to be accepted, but a name has to end in ".local".
    // "8.8.8" is neither a full quad nor such a name.
    EXPECT_TRUE(isValidLocalEndpointHost("8.8.8.8"));
    EXPECT_TRUE(isValidLocalEndpointHost("100.100.1.2"));
    EXPECT_TRUE(isValidLocalEndpointHost("tovrin.local"));
    EXPECT_FALSE(isValidLocalEndpointHost("tovrin"));
    EXPECT_FALSE(isValidLocalEndpointHost("tovrin.example.com"));
    EXPECT_FALSE(isValidLocalEndpointHost("8.8.8"));
}

TEST(AddressRulesTest, UniqueHostsKeepsFirstSpellingAndOrder)
{
    // Empty hosts are dropped, and later spellings that differ just in case give way to the first
    // one, which is kept as it was written.
    EXPECT_EQ(uniqueHosts({"Tovrin.local", "", "TOVRIN.LOCAL", "192.168.1.20", "tovrin.local"}),
              (std::vector<std::string>{"Tovrin.local", "192.168.1.20"}));
    EXPECT_TRUE(uniqueHosts({"", ""}).empty());
}

TEST(AddressRulesTest, UniqueHostsComparesLettersBeyondASCIIInTheSameWayOnEveryMachine)
{
    struct Case {
        std::vector<std::string> hosts;
        std::vector<std::string> unique;
    };
    // In the second row the capital spelling folds onto the first host, while "tovrin.local" with
    // a plain o is a different name and stays.
    for (const auto& c : std::vector<Case>{
             {{"T\u00D6VRIN.local", "t\u00F6vrin.local"}, {"T\u00D6VRIN.local"}},
             {{"t\u00F6vrin.local", "T\u00F6VRIN.LOCAL", "tovrin.local"}, {"t\u00F6vrin.local", "tovrin.local"}},
             {{"\u0394\u039F\u039C.local", "\u03B4\u03BF\u03BC.local"}, {"\u0394\u039F\u039C.local"}},
             // No Turkish rules: a dotted capital I is not a plain i, and a dotless i stays apart.
             {{"\u0130.local", "i.local", "I.local", "\u0131.local"}, {"\u0130.local", "i.local", "\u0131.local"}},
             // Bytes that are not UTF-8 still compare by their ASCII letters.
             {{"\xC3.local", "\xC3.LOCAL", "\xC4.local"}, {"\xC3.local", "\xC4.local"}},
         })
        EXPECT_EQ(uniqueHosts(c.hosts), c.unique) << c.hosts.front();
}

}
}
