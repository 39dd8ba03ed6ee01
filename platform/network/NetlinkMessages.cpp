/*
 * Turns raw netlink bytes into a Datagram of links, addresses and default routes, and builds the
 * requests for a dump. decode() walks the messages by their lengths, and readMessage() hands each
 * to the reader for its type. A reader copies out the fixed header, collects the attributes and
 * adds what it finds to the one Datagram passed along. When a reader returns false the bytes were
 * malformed; a message that is merely of no interest returns true.
 */
#include "platform/network/NetlinkMessages.h"

#include "platform/log/Logger.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>

namespace tovrin::platform::network::detail {

namespace {

const log::Logger logger("com.tovrin.mac", "Network");

using Bytes = std::span<const std::uint8_t>;

// Netlink keeps no promise of alignment that the sanitizers would accept, so every header is copied out.
template <typename Header>
std::optional<Header> header(Bytes bytes)
{
    if (bytes.size() < sizeof(Header))
        return std::nullopt;
    Header value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

struct Attribute {
    std::uint16_t type;
    Bytes data;
};

// The attributes after a message's fixed header; nothing when one overruns the message.
std::optional<std::vector<Attribute>> attributes(Bytes payload, std::size_t fixedLength)
{
    std::vector<Attribute> found;
    // A payload that ends with its fixed header gives an empty list, not a failure.
    std::size_t offset = NLMSG_ALIGN(fixedLength);
    while (offset < payload.size()) {
        auto attribute = header<rtattr>(payload.subspan(offset));
        // A length below the header's own size would make the data length wrap around, and a
        // length of zero would keep the loop in place.
        if (!attribute || attribute->rta_len < sizeof(rtattr) || attribute->rta_len > payload.size() - offset)
            return std::nullopt;
        found.push_back({attribute->rta_type, payload.subspan(offset + RTA_LENGTH(0), attribute->rta_len - RTA_LENGTH(0))});
        // Attributes start on 4-byte boundaries: after one of length 7 the next begins at 8.
        // Padding may carry the offset past the end, which simply ends the loop.
        offset += RTA_ALIGN(attribute->rta_len);
    }
    return found;
}

// A message's fixed header with the attributes after it.
template <typename Fixed>
struct Body {
    Fixed fixed;
    std::vector<Attribute> attributes;
};

template <typename Fixed>
std::optional<Body<Fixed>> body(Bytes payload)
{
    auto fixed = header<Fixed>(payload);
    auto found = fixed ? attributes(payload, sizeof(Fixed)) : std::nullopt;
    if (!found)
        return std::nullopt;
    return Body<Fixed>{*fixed, std::move(*found)};
}

std::optional<std::pair<Path::Family, std::string>> addressText(unsigned char family, Bytes data)
{
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop takes no input length, so the size is checked first: 4 bytes for IPv4, 16 for
    // IPv6.
    if (family == AF_INET && data.size() == 4 && inet_ntop(AF_INET, data.data(), text, sizeof text))
        return std::pair(Path::Family::ipv4, std::string(text));
    if (family == AF_INET6 && data.size() == 16 && inet_ntop(AF_INET6, data.data(), text, sizeof text))
        return std::pair(Path::Family::ipv6, std::string(text));
    return std::nullopt;
}

std::optional<std::uint32_t> number(Bytes data)
{
    if (data.size() != sizeof(std::uint32_t))
        return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
}

bool readLink(Bytes payload, bool added, Datagram& datagram)
{
    auto message = body<ifinfomsg>(payload);
    if (!message)
        return false;
    const auto& info = message->fixed;
    Path::Link link{info.ifi_index, {}};
    for (const auto& attribute : message->attributes) {
        if (attribute.type != IFLA_IFNAME)
            continue;
        // The name has to end with a zero byte inside the attribute; without one the message
        // counts as malformed.
        auto end = std::find(attribute.data.begin(), attribute.data.end(), 0);
        if (end == attribute.data.end())
            return false;
        link.name.assign(attribute.data.begin(), end);
    }
    // A deleted link, or one that is down, is still parsed in full but leaves no entry.
    if (added && (info.ifi_flags & IFF_UP))
        datagram.upLinks.push_back(std::move(link));
    return true;
}

bool readAddress(Bytes payload, bool added, Datagram& datagram)
{
    auto message = body<ifaddrmsg>(payload);
    if (!message)
        return false;
    const auto& info = message->fixed;
    // Both are collected before one is chosen, so the order of the attributes does not matter.
    std::optional<std::pair<Path::Family, std::string>> address, local;
    for (const auto& attribute : message->attributes) {
        if (attribute.type != IFA_ADDRESS && attribute.type != IFA_LOCAL)
            continue;
        auto text = addressText(info.ifa_family, attribute.data);
        if (!text)
            return false;
        (attribute.type == IFA_LOCAL ? local : address) = std::move(text);
    }
    // On a point-to-point link IFA_ADDRESS is the peer; the address of this machine is IFA_LOCAL.
    auto own = local ? local : address;
    if (added && own)
        datagram.addresses.push_back({int(info.ifa_index), own->first, own->second, info.ifa_prefixlen});
    return true;
}

bool readRoute(Bytes payload, bool added, Datagram& datagram)
{
    auto message = body<rtmsg>(payload);
    if (!message)
        return false;
    const auto& info = message->fixed;
    // This header field has only 8 bits. A table number such as 1000 comes in RTA_TABLE, which
    // overrides it below.
    std::uint32_t table = info.rtm_table;
    Path::Route route;
    for (const auto& attribute : message->attributes) {
        if (attribute.type == RTA_TABLE || attribute.type == RTA_OIF) {
            auto value = number(attribute.data);
            if (!value)
                return false;
            if (attribute.type == RTA_TABLE)
                table = *value;
            else
                route.interfaceIndex = int(*value);
        } else if (attribute.type == RTA_GATEWAY) {
            auto gateway = addressText(info.rtm_family, attribute.data);
            if (!gateway)
                return false;
            route.gateway = gateway->second;
        }
    }
    // A destination prefix of length 0 matches every address, which makes the route a default one.
    // Routes in other tables, or of types such as blackhole, are left out.
    bool isDefault = info.rtm_dst_len == 0 && table == RT_TABLE_MAIN && info.rtm_type == RTN_UNICAST
                     && (info.rtm_family == AF_INET || info.rtm_family == AF_INET6);
    if (added && isDefault) {
        route.family = info.rtm_family == AF_INET ? Path::Family::ipv4 : Path::Family::ipv6;
        datagram.defaultRoutes.push_back(std::move(route));
    }
    return true;
}

bool readMessage(std::uint16_t type, Bytes payload, Datagram& datagram)
{
    switch (type) {
    case NLMSG_DONE:
        datagram.done = true;
        return true;
    case NLMSG_ERROR: {
        auto error = header<int>(payload);
        if (!error)
            return false;
        // Netlink also acknowledges a request with this message type and code 0, so only another
        // value is kept as an error.
        if (*error != 0)
            datagram.error = *error;
        return true;
    }
    case RTM_NEWLINK:
    case RTM_DELLINK:
        return readLink(payload, type == RTM_NEWLINK, datagram);
    case RTM_NEWADDR:
    case RTM_DELADDR:
        return readAddress(payload, type == RTM_NEWADDR, datagram);
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
        return readRoute(payload, type == RTM_NEWROUTE, datagram);
    default:
        // Other message types are passed over and still count as read.
        return true;
    }
}

}

Datagram NetlinkDecoder::decode(std::span<const std::uint8_t> bytes)
{
    Datagram datagram;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        auto message = header<nlmsghdr>(bytes.subspan(offset));
        // nlmsg_len includes the header itself, so a smaller value would make the payload length
        // below wrap around.
        if (!message || message->nlmsg_len < NLMSG_HDRLEN || message->nlmsg_len > bytes.size() - offset) {
            // Without a length to trust, nothing after this point can be read.
            datagram.malformed = true;
            break;
        }
        // The kernel sets this flag when the data changed during a dump, so the parts may not fit
        // together.
        if (message->nlmsg_flags & NLM_F_DUMP_INTR)
            datagram.interrupted = true;
        // A payload that cannot be read does not end the walk, because the message's length still
        // leads to the next one.
        if (readMessage(message->nlmsg_type, bytes.subspan(offset + NLMSG_HDRLEN, message->nlmsg_len - NLMSG_HDRLEN), datagram))
            ++datagram.messages;
        else
            datagram.malformed = true;
        // The last message may come without its padding: with a length of 18 and 18 bytes left,
        // the aligned step of 20 would pass the end, so it is capped at 18.
        offset += std::min<std::size_t>(NLMSG_ALIGN(message->nlmsg_len), bytes.size() - offset);
    }
    // Logged once for each decoder, so that repeated bad input does not fill the log.
    if (datagram.malformed && !malformedLogged_) {
        malformedLogged_ = true;
        logger.error("Ignoring malformed netlink messages: the network is watched without them");
    }
    return datagram;
}

std::vector<std::uint8_t> dumpRequest(std::uint16_t type, std::uint32_t sequence)
{
    // The family-only header that every dump of the route family takes.
    struct Request {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    // No particular family, so the dump covers IPv4 and IPv6 alike.
    request.body.rtgen_family = AF_UNSPEC;
    // The length is 16 + 1 = 17 bytes, while the struct is padded to 20; the padding is not
    // copied.
    std::vector<std::uint8_t> bytes(request.header.nlmsg_len);
    std::memcpy(bytes.data(), &request, bytes.size());
    return bytes;
}

}
