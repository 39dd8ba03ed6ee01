/*
 * Builds netlink datagrams byte by byte and checks what NetlinkDecoder keeps of them and how it
 * gets past broken ones. The helpers nest: attributes follow a fixed header in a body, a body goes
 * into a message, and messages are joined into a datagram. The first test covers sound messages,
 * the second damages lengths and sizes while it collects the logged errors.
 */
#include "platform/network/NetlinkMessages.h"

#include "platform/log/Logger.h"
#include "tests/support/Replaced.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstring>

namespace tovrin::platform::network::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the object's memory as it lies, so Header must be trivially copyable. Integers come out
// in the machine's byte order, which netlink uses for its headers.
template <typename Header>
Bytes bytesOf(const Header& header)
{
    Bytes bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// Fills up with zeros to a multiple of 4, so 7 bytes become 8. Attributes and messages share this
// alignment, so one helper serves both.
void pad(Bytes& bytes)
{
    bytes.resize(NLMSG_ALIGN(bytes.size()));
}

Bytes attribute(std::uint16_t type, const Bytes& data)
{
    // The length counts the 4-byte header and the data but not the padding: "lo" with its zero has
    // length 7 and takes up 8 bytes.
    rtattr header{std::uint16_t(RTA_LENGTH(data.size())), type};
    auto bytes = bytesOf(header);
    bytes.insert(bytes.end(), data.begin(), data.end());
    pad(bytes);
    return bytes;
}

Bytes message(std::uint16_t type, Bytes body, std::uint16_t flags = 0)
{
    // As with attributes, the length leaves the padding out; an empty body gives 16, the header
    // alone.
    nlmsghdr header{std::uint32_t(NLMSG_LENGTH(body.size())), type, flags, 1, 0};
    auto bytes = bytesOf(header);
    bytes.insert(bytes.end(), body.begin(), body.end());
    pad(bytes);
    return bytes;
}

// Adds no padding between the parts, so each one that is followed by another must already end on a
// multiple of 4. The fixed headers used here do, with 16, 8 and 12 bytes.
Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes ipv4(const char* text)
{
    Bytes address(4);
    inet_pton(AF_INET, text, address.data());
    return address;
}

Bytes link(int index, unsigned flags, const std::string& name)
{
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    Bytes terminated(name.begin(), name.end());
    // An interface name travels with its terminating zero; the second test leaves it out to get a
    // malformed message.
    terminated.push_back(0);
    return message(RTM_NEWLINK, joined({bytesOf(info), attribute(IFLA_IFNAME, terminated)}));
}

Bytes address(std::uint16_t type, int index, Bytes attributes)
{
    ifaddrmsg info{AF_INET, 24, 0, 0, std::uint32_t(index)};
    return message(type, joined({bytesOf(info), attributes}));
}

// A destination length of 0 makes it a default route, whatever the table.
Bytes route(std::uint8_t destinationLength, std::uint8_t table, Bytes attributes)
{
    rtmsg info{};
    info.rtm_family = AF_INET;
    info.rtm_dst_len = destinationLength;
    info.rtm_table = table;
    info.rtm_type = RTN_UNICAST;
    return message(RTM_NEWROUTE, joined({bytesOf(info), attributes}));
}

Bytes oif(std::uint32_t index)
{
    return attribute(RTA_OIF, bytesOf(index));
}

TEST(NetlinkDecoderTest, KeepsWhatAPathNeeds)
{
    NetlinkDecoder decoder;
    auto datagram = decoder.decode(joined({
        link(1, IFF_UP | IFF_LOOPBACK, "lo"),
        link(2, 0, "veth0"),
        // On a point-to-point link the machine's own address is the local one.
        address(RTM_NEWADDR, 3, joined({attribute(IFA_ADDRESS, ipv4("10.0.0.2")), attribute(IFA_LOCAL, ipv4("10.0.0.1"))})),
        address(RTM_DELADDR, 3, attribute(IFA_LOCAL, ipv4("10.0.0.9"))),
        route(0, RT_TABLE_MAIN, joined({oif(3), attribute(RTA_GATEWAY, ipv4("10.0.0.254"))})),
        route(0, RT_TABLE_LOCAL, oif(3)),
        route(24, RT_TABLE_MAIN, oif(3)),
        message(NLMSG_DONE, bytesOf(0), NLM_F_MULTI | NLM_F_DUMP_INTR),
    }));
    EXPECT_FALSE(datagram.malformed);
    EXPECT_EQ(datagram.messages, 8u);
    EXPECT_EQ(datagram.upLinks, (std::vector<Path::Link>{{1, "lo"}}));
    EXPECT_EQ(datagram.addresses, (std::vector<Path::Address>{{3, Path::Family::ipv4, "10.0.0.1", 24}}));
    EXPECT_EQ(datagram.defaultRoutes, (std::vector<Path::Route>{{Path::Family::ipv4, 3, "10.0.0.254"}}));
    EXPECT_TRUE(datagram.done);
    EXPECT_TRUE(datagram.interrupted);
    // An error message's body starts with a negative errno, which is handed on with its sign.
    EXPECT_EQ(decoder.decode(message(NLMSG_ERROR, bytesOf(-EBUSY))).error, -EBUSY);
}

TEST(NetlinkDecoderTest, MalformedMessagesAreSkippedAndLoggedOnce)
{
    const auto good = address(RTM_NEWADDR, 1, attribute(IFA_LOCAL, ipv4("192.0.2.1")));
    auto longerThanItsDatagram = message(NLMSG_NOOP, {});
    // Byte 0 is the low byte of the length on a little-endian machine, so the message claims 200
    // bytes where 16 follow.
    longerThanItsDatagram[0] = 200;
    auto shorterThanAHeader = message(NLMSG_NOOP, {});
    shorterThanAHeader[0] = 8;
    auto overrunningAttribute = attribute(IFA_LOCAL, ipv4("192.0.2.7"));
    // The attribute really has 8 bytes; its message's own length stays right.
    overrunningAttribute[0] = 40;
    struct Case {
        const char* fault;
        Bytes datagram;
        std::size_t readable;
    };
    // A broken message length hides where the next message starts, so the good one after it is
    // lost and 1 is readable. A fault inside a message of sound length costs only that message,
    // and the good one after it makes 2.
    const Case cases[] = {
        {"a length beyond the datagram", joined({good, longerThanItsDatagram}), 1},
        {"a length shorter than a header", joined({good, shorterThanAHeader, good}), 1},
        {"a partial header at the end", joined({good, Bytes(6, 0xff)}), 1},
        {"a body shorter than its fixed header", joined({good, message(RTM_NEWADDR, Bytes(3, 0)), good}), 2},
        {"an attribute beyond its message", joined({good, address(RTM_NEWADDR, 2, overrunningAttribute), good}), 2},
        {"an address of the wrong size", joined({good, address(RTM_NEWADDR, 2, attribute(IFA_LOCAL, Bytes(3, 1))), good}), 2},
        {"a name without its end", joined({good, message(RTM_NEWLINK, joined({bytesOf(ifinfomsg{}), attribute(IFLA_IFNAME, {'l', 'o'})})), good}), 2},
    };
    // Declared before the sink that writes to it, so it is still there when the sink goes.
    std::vector<std::string> errors;
    const testing::Replaced sink(&log::redirect, [&](const log::Record& record) {
        if (record.level == log::Level::error)
            errors.push_back(record.message);
    });
    // One decoder takes all seven cases, which is what makes the single logged line at the end
    // mean once per decoder rather than once per datagram.
    NetlinkDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        auto datagram = decoder.decode(c.datagram);
        EXPECT_TRUE(datagram.malformed);
        EXPECT_EQ(datagram.messages, c.readable);
        // Each good message carries one address, so the two counts must be equal.
        EXPECT_EQ(datagram.addresses.size(), c.readable);
    }
    // The malformed mark belongs to one datagram and must not stick to the decoder.
    auto afterwards = decoder.decode(good);
    EXPECT_FALSE(afterwards.malformed);
    EXPECT_EQ(afterwards.addresses.size(), 1u);
    EXPECT_EQ(errors, std::vector<std::string>{"Ignoring malformed netlink messages: the network is watched without them"});
}

}
}
