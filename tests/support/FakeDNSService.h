#pragma once

#include "platform/dnssd/DNSService.h"

#include <boost/asio/io_context.hpp>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::testing {

// A DNS-SD service played by the test. Scripted replies are queued on its serial queue and
// reach the operations that are running when the queue runs them; nothing runs until the test
// says so. It fails the test when a reference is destroyed off its queue or outlives it.
class FakeDNSService final : public platform::dnssd::DNSService {
public:
    struct Call {
        enum class Kind { browse, resolve, addrInfo };
        Kind kind;
        platform::dnssd::Flags flags;
        std::uint32_t interfaceIndex;
        std::string name;  // the instance name, or the host name of an address lookup
        std::string regtype;
        std::string domain;
        platform::dnssd::ProtocolFlags protocol;
    };

    explicit FakeDNSService(boost::asio::io_context& mainLoop);
    ~FakeDNSService() override;

    // DNSService
    void async(std::move_only_function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    bool isCurrent() const override;
    platform::dnssd::Started browse(platform::dnssd::Flags flags, std::uint32_t interfaceIndex,
                                    std::string_view regtype, std::string_view domain,
                                    BrowseCallback callback) override;
    platform::dnssd::Started resolve(platform::dnssd::Flags flags, std::uint32_t interfaceIndex,
                                     std::string_view name, std::string_view regtype, std::string_view domain,
                                     ResolveCallback callback) override;
    platform::dnssd::Started getAddrInfo(platform::dnssd::Flags flags, std::uint32_t interfaceIndex,
                                         platform::dnssd::ProtocolFlags protocol, std::string_view hostname,
                                         AddrInfoCallback callback) override;
    void setServiceRunningHandler(std::function<void()> handler) override;

    // The next call of that kind answers `error` and no reference.
    void failNextCall(Call::Kind kind, platform::dnssd::ErrorType error);

    // Replies to the running browses: an instance of "_tovrin._tcp." in "local." added or removed.
    void browseAdd(const std::string& name, std::uint32_t interfaceIndex);
    void browseRemove(const std::string& name, std::uint32_t interfaceIndex);
    void browseError(platform::dnssd::ErrorType error);
    // Replies to the running resolves of `name` on that interface.
    void answerResolve(const std::string& name, std::uint32_t interfaceIndex, const std::string& hostTarget,
                       const platform::dnssd::TXTRecord& txtRecord);
    // Replies to the running lookups of `hostname` on that interface; an empty address text gives
    // a reply without address, "v6" an IPv6 one.
    void answerAddress(const std::string& hostname, std::uint32_t interfaceIndex, const std::string& address,
                       platform::dnssd::Flags flags, platform::dnssd::ErrorType error = platform::dnssd::errorNone);

    // The daemon goes away: every running operation gets errorServiceNotRunning and calls are
    // refused with it, until the service is restored (which runs the running handler).
    void loseService();
    void restoreService();

    // Runs the queue until it is empty.
    void runQueue();
    // Runs the main queue now.
    void runMainQueue();
    // Runs both until neither has work left.
    void run();

    const std::vector<Call>& calls() const { return calls_; }
    // How many operations of that kind are running.
    std::size_t running(Call::Kind kind) const;

    struct Operation;

private:
    template <typename Reply>
    void deliver(Call::Kind kind, std::function<bool(const Operation&)> matches, Reply reply);
    platform::dnssd::Started start(std::shared_ptr<Operation> operation);

    boost::asio::io_context& mainLoop_;
    std::deque<std::move_only_function<void()>> queue_;
    bool onQueue_ = false;
    bool serviceRunning_ = true;
    std::vector<Call> calls_;
    std::vector<std::pair<Call::Kind, platform::dnssd::ErrorType>> failures_;
    std::vector<std::shared_ptr<Operation>> operations_;
    std::function<void()> serviceRunningHandler_;
};

}
