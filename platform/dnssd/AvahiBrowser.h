#pragma once

#include "platform/dnssd/DNSService.h"

#include <memory>
#include <string_view>

namespace tovrin::platform::dnssd {

// DNS service discovery through the Avahi daemon (avahi-client over the system bus). Its queue
// is one thread of Avahi's own; browsing and address lookups use IPv4 only. It works without the
// daemon too: calls are then refused with errorServiceNotRunning until the daemon appears, and a
// daemon that goes away is waited for again.
class AvahiBrowser final : public DNSService {
public:
    // `queueLabel` names the queue's thread (its last dot-separated component).
    explicit AvahiBrowser(std::string_view queueLabel);
    // Must not run on the queue; every reference must already be destroyed.
    ~AvahiBrowser() override;

    void async(std::move_only_function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    bool isCurrent() const override;

    Started browse(Flags flags, std::uint32_t interfaceIndex, std::string_view regtype, std::string_view domain,
                   BrowseCallback callback) override;
    Started resolve(Flags flags, std::uint32_t interfaceIndex, std::string_view name, std::string_view regtype,
                    std::string_view domain, ResolveCallback callback) override;
    Started getAddrInfo(Flags flags, std::uint32_t interfaceIndex, ProtocolFlags protocol, std::string_view hostname,
                        AddrInfoCallback callback) override;

    void setServiceRunningHandler(std::function<void()> handler) override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}
