/*
 * Plays a DNS-SD service whose serial queue is a plain deque, run only when the test asks, with a
 * flag that tells whether the current code counts as being on that queue. The calls that browse,
 * resolve or look up addresses meet in start(), which logs them, may refuse them, and otherwise
 * keeps an operation listed until its reference is destroyed. Scripted replies are closures that
 * pick their operations when they run, so a reply queued before a browse starts can still reach
 * it. Losing and restoring the service go through the same queue and so keep their place among the
 * replies.
 */
#include "tests/support/FakeDNSService.h"

#include "tests/support/RunLoop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tovrin::testing {

namespace dnssd = platform::dnssd;

// One started call with its callback; only the callback that fits call.kind is set. The list, the
// reference and a delivery under way share ownership, so a callback may destroy its own reference
// while it runs. Once active is false, no further reply is delivered.
struct FakeDNSService::Operation {
    Call call;
    BrowseCallback browse;
    ResolveCallback resolve;
    AddrInfoCallback addrInfo;
    bool active = true;
};

namespace {

// Destroying this reference is how a client ends its operation. It refers to the service and to
// its list without owning them, so it must go before the service does.
class FakeServiceRef final : public dnssd::ServiceRef {
public:
    FakeServiceRef(FakeDNSService& service, std::vector<std::shared_ptr<FakeDNSService::Operation>>& operations,
                   std::shared_ptr<FakeDNSService::Operation> operation)
        : service_(service), operations_(operations), operation_(std::move(operation))
    {
    }
    ~FakeServiceRef() override
    {
        if (!service_.isCurrent())
            ADD_FAILURE() << "a DNS-SD reference was destroyed off its queue";
        // Leaving the list is not enough: a delivery under way works on its own copy of the
        // matches, and this flag is what makes it skip the operation.
        operation_->active = false;
        std::erase(operations_, operation_);
    }

private:
    FakeDNSService& service_;
    std::vector<std::shared_ptr<FakeDNSService::Operation>>& operations_;
    std::shared_ptr<FakeDNSService::Operation> operation_;
};

// Marks a scope as running on the queue. It puts back the former value rather than false, so a
// sync() inside queued work leaves the rest of that work still on the queue.
class OnQueue {
public:
    explicit OnQueue(bool& onQueue) : onQueue_(onQueue), previous_(onQueue) { onQueue_ = true; }
    ~OnQueue() { onQueue_ = previous_; }

private:
    bool& onQueue_;
    bool previous_;
};

}

FakeDNSService::FakeDNSService(boost::asio::io_context& mainLoop) : mainLoop_(mainLoop) {}

FakeDNSService::~FakeDNSService()
{
    // Queued work may own references, which are destroyed with it. They have to go while the flag
    // is set, and before the check below, or they would be reported as off the queue or as
    // outliving the service.
    OnQueue here(onQueue_);
    queue_.clear();
    if (!operations_.empty())
        ADD_FAILURE() << operations_.size() << " DNS-SD reference(s) outlived their service";
    for (auto& operation : operations_)
        operation->active = false;
}

void FakeDNSService::async(std::move_only_function<void()> work)
{
    queue_.push_back(std::move(work));
}

// Runs the work at once, ahead of anything still waiting in queue_, and leaves that waiting.
void FakeDNSService::sync(const std::function<void()>& work)
{
    OnQueue here(onQueue_);
    work();
}

bool FakeDNSService::isCurrent() const
{
    return onQueue_;
}

dnssd::Started FakeDNSService::start(std::shared_ptr<Operation> operation)
{
    if (!onQueue_)
        ADD_FAILURE() << "a DNS-SD call was made off its queue";
    // Logged before any refusal, so calls() also holds the attempts that failed.
    calls_.push_back(operation->call);
    // Each scripted failure is used once, oldest first within its kind: after browse errors A and
    // B are set, the first browse gets A, the second B, and the third goes on. A scripted failure
    // also takes precedence over the lost service's error.
    auto failure = std::ranges::find(failures_, operation->call.kind, &decltype(failures_)::value_type::first);
    if (failure != failures_.end()) {
        auto error = failure->second;
        failures_.erase(failure);
        return dnssd::Started{error, nullptr};
    }
    if (!serviceRunning_)
        return dnssd::Started{dnssd::errorServiceNotRunning, nullptr};
    operations_.push_back(operation);
    return dnssd::Started{dnssd::errorNone, std::make_unique<FakeServiceRef>(*this, operations_, operation)};
}

dnssd::Started FakeDNSService::browse(dnssd::Flags flags, std::uint32_t interfaceIndex, std::string_view regtype,
                                      std::string_view domain, BrowseCallback callback)
{
    auto operation = std::make_shared<Operation>();
    operation->call = Call{Call::Kind::browse, flags, interfaceIndex, "", std::string(regtype), std::string(domain), 0};
    operation->browse = std::move(callback);
    return start(std::move(operation));
}

dnssd::Started FakeDNSService::resolve(dnssd::Flags flags, std::uint32_t interfaceIndex, std::string_view name,
                                       std::string_view regtype, std::string_view domain, ResolveCallback callback)
{
    auto operation = std::make_shared<Operation>();
    operation->call = Call{Call::Kind::resolve, flags,       interfaceIndex, std::string(name), std::string(regtype),
                           std::string(domain),  0};
    operation->resolve = std::move(callback);
    return start(std::move(operation));
}

dnssd::Started FakeDNSService::getAddrInfo(dnssd::Flags flags, std::uint32_t interfaceIndex,
                                           dnssd::ProtocolFlags protocol, std::string_view hostname,
                                           AddrInfoCallback callback)
{
    auto operation = std::make_shared<Operation>();
    operation->call = Call{Call::Kind::addrInfo, flags, interfaceIndex, std::string(hostname), "", "", protocol};
    operation->addrInfo = std::move(callback);
    return start(std::move(operation));
}

void FakeDNSService::setServiceRunningHandler(std::function<void()> handler)
{
    serviceRunningHandler_ = std::move(handler);
}

void FakeDNSService::failNextCall(Call::Kind kind, dnssd::ErrorType error)
{
    failures_.emplace_back(kind, error);
}

template <typename Reply>
void FakeDNSService::deliver(Call::Kind kind, std::function<bool(const Operation&)> matches, Reply reply)
{
    async([this, kind, matches = std::move(matches), reply = std::move(reply)] {
        // Callbacks may start operations or destroy references, which changes operations_, so the
        // matches are gathered before the first callback runs.
        std::vector<std::shared_ptr<Operation>> targets;
        for (auto& operation : operations_)
            if (operation->call.kind == kind && matches(*operation))
                targets.push_back(operation);
        for (auto& operation : targets) {
            // A callback earlier in this delivery may have ended this operation.
            if (!operation->active)
                continue;
            // The reply's type selects the callback, so callers must pass the kind that belongs to
            // it; otherwise a callback that was never set would be called.
            if constexpr (std::is_same_v<Reply, dnssd::BrowseReply>)
                operation->browse(reply);
            else if constexpr (std::is_same_v<Reply, dnssd::ResolveReply>)
                operation->resolve(reply);
            else
                operation->addrInfo(reply);
        }
    });
}

void FakeDNSService::browseAdd(const std::string& name, std::uint32_t interfaceIndex)
{
    dnssd::BrowseReply reply{dnssd::flagsAdd, interfaceIndex, dnssd::errorNone, name, "_tovrin._tcp.", "local."};
    deliver(Call::Kind::browse, [](const Operation&) { return true; }, reply);
}

void FakeDNSService::browseRemove(const std::string& name, std::uint32_t interfaceIndex)
{
    // A reply without flagsAdd reports a removal.
    dnssd::BrowseReply reply{0, interfaceIndex, dnssd::errorNone, name, "_tovrin._tcp.", "local."};
    deliver(Call::Kind::browse, [](const Operation&) { return true; }, reply);
}

void FakeDNSService::browseError(dnssd::ErrorType error)
{
    dnssd::BrowseReply reply;
    reply.error = error;
    deliver(Call::Kind::browse, [](const Operation&) { return true; }, reply);
}

void FakeDNSService::answerResolve(const std::string& name, std::uint32_t interfaceIndex,
                                   const std::string& hostTarget, const dnssd::TXTRecord& txtRecord)
{
    dnssd::ResolveReply reply{0, interfaceIndex, dnssd::errorNone, hostTarget, 8443, txtRecord};
    deliver(
        Call::Kind::resolve,
        [=](const Operation& operation) {
            return operation.call.name == name && operation.call.interfaceIndex == interfaceIndex;
        },
        reply);
}

void FakeDNSService::answerAddress(const std::string& hostname, std::uint32_t interfaceIndex,
                                   const std::string& address, dnssd::Flags flags, dnssd::ErrorType error)
{
    dnssd::AddrInfoReply reply{flags, interfaceIndex, error, hostname, std::nullopt};
    if (address == "v6") {
        reply.address = dnssd::SocketAddress{dnssd::SocketAddress::Family::ipv6, {0xfe, 0x80}};
    } else if (!address.empty()) {
        dnssd::SocketAddress ipv4;
        if (inet_pton(AF_INET, address.c_str(), ipv4.bytes.data()) != 1)
            ADD_FAILURE() << "not an IPv4 address: " << address;
        reply.address = ipv4;
    }
    deliver(
        Call::Kind::addrInfo,
        [=](const Operation& operation) {
            return operation.call.name == hostname && operation.call.interfaceIndex == interfaceIndex;
        },
        reply);
}

void FakeDNSService::loseService()
{
    async([this] {
        // Cleared before the callbacks run, so a client that tries again from its error callback
        // is refused too.
        serviceRunning_ = false;
        // A copy, since a callback that drops its reference erases from operations_.
        auto lost = operations_;
        for (auto& operation : lost) {
            if (!operation->active)
                continue;
            // A lost operation answers once and stays silent, but its reference is still owned.
            operation->active = false;
            switch (operation->call.kind) {
            case Call::Kind::browse:
                operation->browse(dnssd::BrowseReply{0, 0, dnssd::errorServiceNotRunning, {}, {}, {}});
                break;
            case Call::Kind::resolve:
                operation->resolve(dnssd::ResolveReply{0, 0, dnssd::errorServiceNotRunning, {}, 0, {}});
                break;
            case Call::Kind::addrInfo:
                operation->addrInfo(dnssd::AddrInfoReply{0, 0, dnssd::errorServiceNotRunning, {}, {}});
                break;
            }
        }
    });
}

void FakeDNSService::restoreService()
{
    async([this] {
        // Set before the handler runs, so that the handler can start operations again. The lost
        // ones stay inactive.
        serviceRunning_ = true;
        if (serviceRunningHandler_)
            serviceRunningHandler_();
    });
}

void FakeDNSService::runQueue()
{
    OnQueue here(onQueue_);
    while (!queue_.empty()) {
        // Taken off the deque before it runs, because work may queue more; that goes to the back
        // and still runs in this loop.
        auto work = std::move(queue_.front());
        queue_.pop_front();
        work();
    }
}

void FakeDNSService::runMainQueue()
{
    runUntilIdle(mainLoop_);
}

void FakeDNSService::run()
{
    // Work on the main loop may queue service work again, so the passes repeat until one leaves
    // the queue empty. Two sides that keep answering each other would never let this return.
    do {
        runQueue();
        runMainQueue();
    } while (!queue_.empty());
}

std::size_t FakeDNSService::running(Call::Kind kind) const
{
    // A lost operation stays listed while its reference is owned, so the flag is checked and not
    // just the kind.
    return std::ranges::count_if(operations_, [kind](const auto& operation) {
        return operation->active && operation->call.kind == kind;
    });
}

}
