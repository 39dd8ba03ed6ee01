#pragma once

#include "platform/dnssd/TXTRecord.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::platform::dnssd {

using Flags = std::uint32_t;
inline constexpr Flags flagsMoreComing = 0x1;
inline constexpr Flags flagsAdd = 0x2;

using ErrorType = std::int32_t;
inline constexpr ErrorType errorNone = 0;
inline constexpr ErrorType errorUnknown = -65537;
inline constexpr ErrorType errorNoSuchName = -65538;
inline constexpr ErrorType errorNoMemory = -65539;
inline constexpr ErrorType errorBadParam = -65540;
inline constexpr ErrorType errorServiceNotRunning = -65563;
inline constexpr ErrorType errorTimeout = -65568;
inline constexpr ErrorType errorPolicyDenied = -65570;

using ProtocolFlags = std::uint32_t;
inline constexpr ProtocolFlags protocolIPv4 = 0x01;

// Interface index 0 stands for every interface.
inline constexpr std::uint32_t interfaceIndexAny = 0;

// A running operation. Destroying it stops the operation: no reply of it arrives afterwards.
// It must be destroyed on the service's queue and before the service itself.
class ServiceRef {
public:
    virtual ~ServiceRef() = default;
};

// Names are given as DNS-SD gives them: fully qualified, with a trailing ".".
struct BrowseReply {
    Flags flags = 0;
    std::uint32_t interfaceIndex = 0;
    ErrorType error = errorNone;
    std::optional<std::string> serviceName;
    std::optional<std::string> regtype;
    std::optional<std::string> replyDomain;
};

struct ResolveReply {
    Flags flags = 0;
    std::uint32_t interfaceIndex = 0;
    ErrorType error = errorNone;
    std::optional<std::string> hostTarget;
    std::uint16_t port = 0;
    TXTRecord txtRecord;
};

struct SocketAddress {
    enum class Family { ipv4, ipv6 };
    Family family = Family::ipv4;
    std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
};

// A reply without the add flag and without an address reports no address: it only ends a batch
// when its more-coming flag is clear.
struct AddrInfoReply {
    Flags flags = 0;
    std::uint32_t interfaceIndex = 0;
    ErrorType error = errorNone;
    std::optional<std::string> hostname;
    std::optional<SocketAddress> address;
};

// What a call answers: an error code and, on success, the reference of the running operation.
struct Started {
    ErrorType error = errorNone;
    std::unique_ptr<ServiceRef> ref;
};

// DNS service discovery with every reply, every queued work item and every notification
// delivered one at a time on the service's serial queue. Calls and reference destruction
// belong on that queue too.
class DNSService {
public:
    using BrowseCallback = std::function<void(const BrowseReply&)>;
    using ResolveCallback = std::function<void(const ResolveReply&)>;
    using AddrInfoCallback = std::function<void(const AddrInfoReply&)>;

    virtual ~DNSService() = default;

    // Queues `work` on the queue and returns at once; items run in the order queued.
    virtual void async(std::move_only_function<void()> work) = 0;
    // Runs `work` on the queue (directly when already on it) and waits for it.
    virtual void sync(const std::function<void()>& work) = 0;
    // Whether the calling code runs on this service's queue.
    virtual bool isCurrent() const = 0;

    // Browses for `regtype`; an empty domain browses the default domains.
    virtual Started browse(Flags flags, std::uint32_t interfaceIndex, std::string_view regtype,
                           std::string_view domain, BrowseCallback callback) = 0;
    virtual Started resolve(Flags flags, std::uint32_t interfaceIndex, std::string_view name, std::string_view regtype,
                            std::string_view domain, ResolveCallback callback) = 0;
    virtual Started getAddrInfo(Flags flags, std::uint32_t interfaceIndex, ProtocolFlags protocol,
                                std::string_view hostname, AddrInfoCallback callback) = 0;

    // When the service goes away, every running operation gets one reply with
    // errorServiceNotRunning and stays silent afterwards. `handler` then runs on the queue each
    // time the service is reachable again (or first becomes reachable after calls were refused
    // with errorServiceNotRunning).
    virtual void setServiceRunningHandler(std::function<void()> handler) = 0;
};

}
