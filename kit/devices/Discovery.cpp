/*
 * Browses DNS-SD for the app's devices and hands the main loop a merged list of candidates. A
 * browse reply creates or drops a resolver per service instance and interface; a resolver first
 * learns the host and TXT values, then collects IPv4 addresses, and asks for a publication after
 * each stage. Publications are coalesced on the service's queue, merged by host and passed on
 * through a mutex-guarded slot. Browsing state belongs to that queue and the callbacks to the main
 * loop, so start() and stop() merely queue steps. When the daemon goes away the list is emptied,
 * and browsing resumes on its return.
 */
#include "kit/devices/Discovery.h"

#include "core/LossyUTF8.h"
#include "platform/bundle/Bundle.h"
#include "platform/dnssd/AvahiBrowser.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovrin {

namespace dnssd = platform::dnssd;

namespace {

constexpr std::string_view serviceType = "_tovrin._tcp";

platform::log::Logger discoveryLogger()
{
    const auto& identifier = platform::bundle::Bundle::main().identifier;
    return platform::log::Logger(identifier.empty() ? "com.tovrin.app" : identifier, "Discovery");
}

std::optional<std::string> txtText(const dnssd::TXTRecord& record, std::string_view key)
{
    auto value = record.value(key);
    if (!value || value->empty())
        return std::nullopt;
    return lossyUTF8(*value);
}

std::optional<bool> txtOnboarded(const dnssd::TXTRecord& record)
{
    auto value = txtText(record, "onboarded");
    if (!value)
        return std::nullopt;
    // Three outcomes: no value is unknown, "1" is true, and other text such as "0" or "true" is
    // false.
    return *value == "1";
}

std::string withoutOneTrailingDot(std::string host)
{
    // DNS writes a fully qualified target with a final dot: "tovrin.local." becomes
    // "tovrin.local".
    if (host.ends_with('.'))
        host.pop_back();
    return host;
}

std::string dottedQuad(const dnssd::SocketAddress& address)
{
    return std::to_string(address.bytes[0]) + "." + std::to_string(address.bytes[1]) + "." +
           std::to_string(address.bytes[2]) + "." + std::to_string(address.bytes[3]);
}

void insertSortedUnique(std::vector<std::string>& addresses, std::string address)
{
    auto at = std::ranges::lower_bound(addresses, address);
    if (at == addresses.end() || *at != address)
        addresses.insert(at, std::move(address));
}

class ServiceResolver;

}

// The shared state behind Discovery. Queued publications and posted deliveries hold it weakly, so
// one that runs after the core is gone does nothing.
struct Discovery::Core : std::enable_shared_from_this<Core> {
    Core(asio::any_io_executor mainLoop, dnssd::DNSService& service)
        : mainLoop(std::move(mainLoop)), service(service), logger(discoveryLogger())
    {
    }

    void startStep();
    void stopStep();
    void browseReply(const dnssd::BrowseReply& reply);
    void serviceLost();
    void serviceRunning();
    void publishStep();
    void publishNow();
    void deliverLatest();
    void permissionDeniedStep();
    void teardown();
    void endOperations();

    // Main loop only.
    asio::any_io_executor mainLoop;
    UpdateCallback onUpdate;
    PermissionDeniedCallback onPermissionDenied;

    // The newest list that the main loop has not taken yet.
    std::mutex latestMutex;
    // A value here also means that a deliverLatest() is already posted.
    std::optional<std::vector<Candidate>> latest;

    // The service's queue only.
    dnssd::DNSService& service;
    platform::log::Logger logger;
    std::unique_ptr<dnssd::ServiceRef> browseRef;
    // Keyed by service name, "|" and interface index, such as "Kitchen|3".
    std::map<std::string, std::shared_ptr<ServiceResolver>> resolvers;
    // The browse was lost to (or refused by) an absent daemon and is to be rebuilt when it is back.
    bool awaitingService = false;
    bool tornDown = false;
    bool publicationQueued = false;
};

namespace {

// One service instance seen on one interface, from its resolve to the end of its first batch of
// addresses. Its replies hold it weakly: a reply whose stop is still queued finds it gone once
// the instance was removed.
class ServiceResolver : public std::enable_shared_from_this<ServiceResolver> {
public:
    ServiceResolver(Discovery::Core& owner, std::string name, std::uint32_t interfaceIndex)
        : owner_(owner), name_(std::move(name)), interfaceIndex_(interfaceIndex)
    {
    }

    void startResolve(const std::string& regtype, const std::string& domain)
    {
        // This needs an owning shared_ptr, since weak_from_this() would otherwise be empty; the
        // constructor is too early for it.
        auto started = owner_.service.resolve(0, interfaceIndex_, name_, regtype, domain,
                                              [weak = weak_from_this()](const dnssd::ResolveReply& reply) {
                                                  if (auto resolver = weak.lock())
                                                      resolver->resolveReply(reply);
                                              });
        if (started.error != dnssd::errorNone) {
            owner_.logger.error("DNSServiceResolve failed: name=%{private,mask.hash}s code=%{public}d", name_,
                                started.error);
            return;
        }
        resolveRef_ = std::move(started.ref);
    }

    // Deallocates both references; no reply reaches this resolver afterwards.
    void stopOperations()
    {
        resolveRef_.reset();
        addrRef_.reset();
    }

    std::optional<Candidate> candidate() const
    {
        if (!host_)
            return std::nullopt;
        return Candidate{*host_, addresses_, name_, txtId_, txtModel_, txtOnboarded_};
    }

private:
    void resolveReply(const dnssd::ResolveReply& reply)
    {
        // The first answer is final; a later one may still come before the queued stop runs.
        if (host_ || reply.error != dnssd::errorNone || !reply.hostTarget)
            return;
        hostTarget_ = *reply.hostTarget;
        // The address lookup uses the target as reported; the published host loses its final dot.
        host_ = withoutOneTrailingDot(*hostTarget_);
        txtId_ = txtText(reply.txtRecord, "id");
        txtModel_ = txtText(reply.txtRecord, "device");
        txtOnboarded_ = txtOnboarded(reply.txtRecord);
        // A reference is not deallocated inside its own callback.
        if (resolveRef_)
            owner_.service.async([ref = std::move(resolveRef_)] {});
        if (!addrRef_ && hostTarget_)
            startAddressLookup();
        // The device is published right away with an empty address list; addressReply() asks again
        // once the batch is in.
        owner_.publishStep();
    }

    void startAddressLookup()
    {
        auto started = owner_.service.getAddrInfo(0, interfaceIndex_, dnssd::protocolIPv4, *hostTarget_,
                                                  [weak = weak_from_this()](const dnssd::AddrInfoReply& reply) {
                                                      if (auto resolver = weak.lock())
                                                          resolver->addressReply(reply);
                                                  });
        if (started.error != dnssd::errorNone) {
            owner_.logger.error("DNSServiceGetAddrInfo failed: host=%{private,mask.hash}s code=%{public}d",
                                *hostTarget_, started.error);
            return;
        }
        addrRef_ = std::move(started.ref);
    }

    void addressReply(const dnssd::AddrInfoReply& reply)
    {
        // The batch already ended and its stop is queued.
        if (!addrRef_)
            return;
        if ((reply.flags & dnssd::flagsAdd) && reply.error == dnssd::errorNone && reply.address &&
            reply.address->family == dnssd::SocketAddress::Family::ipv4)
            insertSortedUnique(addresses_, dottedQuad(*reply.address));
        // More replies follow at once, so publishing waits for the last: a batch of three
        // addresses causes one request, not three.
        if (reply.flags & dnssd::flagsMoreComing)
            return;
        // Moving the reference out also marks the batch as ended for the test at the top; the
        // queued function frees it when it is destroyed.
        owner_.service.async([ref = std::move(addrRef_)] {});
        owner_.publishStep();
    }

    Discovery::Core& owner_;
    std::string name_;
    std::uint32_t interfaceIndex_;
    std::unique_ptr<dnssd::ServiceRef> resolveRef_;
    std::unique_ptr<dnssd::ServiceRef> addrRef_;
    // Set once by the first usable resolve reply; its presence marks the resolve as done.
    std::optional<std::string> host_;
    std::optional<std::string> hostTarget_;
    std::optional<std::string> txtId_;
    std::optional<std::string> txtModel_;
    std::optional<bool> txtOnboarded_;
    std::vector<std::string> addresses_;
};

}

void Discovery::Core::startStep()
{
    if (tornDown || browseRef)
        return;
    // Cleared before trying; the end of this method sets it again if the daemon is still absent.
    awaitingService = false;
    // The callback holds the core by plain pointer, so the browse has to end before the core does;
    // teardown() sees to that.
    auto started = service.browse(0, dnssd::interfaceIndexAny, std::string(serviceType), "",
                                  [this](const dnssd::BrowseReply& reply) { browseReply(reply); });
    if (started.error == dnssd::errorPolicyDenied)
        permissionDeniedStep();
    if (started.error == dnssd::errorNone && started.ref) {
        browseRef = std::move(started.ref);
        return;
    }
    logger.error("DNSServiceBrowse failed: code=%{public}d", started.error);
    if (started.error == dnssd::errorServiceNotRunning)
        awaitingService = true;
}

void Discovery::Core::stopStep()
{
    if (tornDown)
        return;
    // Otherwise a returning daemon would restart a browse that was stopped on request.
    awaitingService = false;
    endOperations();
    // The resolvers are gone, so the list built next is empty unless new ones have resolved by
    // then.
    publishStep();
}

void Discovery::Core::browseReply(const dnssd::BrowseReply& reply)
{
    if (reply.error == dnssd::errorPolicyDenied) {
        permissionDeniedStep();
        return;
    }
    if (reply.error == dnssd::errorServiceNotRunning) {
        serviceLost();
        return;
    }
    if (reply.error != dnssd::errorNone || !reply.serviceName || !reply.regtype || !reply.replyDomain)
        return;
    // The same service heard on two interfaces gets two resolvers, which publishNow() joins again
    // if they report one host.
    std::string key = *reply.serviceName + "|" + std::to_string(reply.interfaceIndex);
    if (reply.flags & dnssd::flagsAdd) {
        if (resolvers.contains(key))
            return;
        auto resolver = std::make_shared<ServiceResolver>(*this, *reply.serviceName, reply.interfaceIndex);
        resolvers.emplace(key, resolver);
        resolver->startResolve(*reply.regtype, *reply.replyDomain);
        return;
    }
    auto removed = resolvers.extract(key);
    if (removed.empty())
        return;
    removed.mapped()->stopOperations();
    publishStep();
}

// Without this the list would stay empty after an Avahi restart until the user rescans.
void Discovery::Core::serviceLost()
{
    logger.notice("DNS-SD service went away; browsing again when it is back");
    endOperations();
    awaitingService = true;
    publishStep();
}

void Discovery::Core::serviceRunning()
{
    if (tornDown || !awaitingService)
        return;
    logger.notice("DNS-SD service is back; browsing again");
    startStep();
}

// A crowded network answers in bursts: the list is built once after the replies queued with
// it, and the main loop takes only the newest one.
void Discovery::Core::publishStep()
{
    // Ten changes in one burst queue one publication: the first sets the flag and the rest return
    // here.
    if (publicationQueued)
        return;
    publicationQueued = true;
    service.async([weak = weak_from_this()] {
        if (auto core = weak.lock()) {
            // Cleared before the list is built, so a later change queues a fresh publication.
            core->publicationQueued = false;
            core->publishNow();
        }
    });
}

void Discovery::Core::publishNow()
{
    std::map<std::string, Candidate> byHost;
    for (const auto& [key, resolver] : resolvers) {
        auto candidate = resolver->candidate();
        if (!candidate)
            continue;
        auto known = byHost.find(candidate->host);
        if (known == byHost.end()) {
            byHost.emplace(candidate->host, std::move(*candidate));
            continue;
        }
        for (auto& address : known->second.addresses)
            insertSortedUnique(candidate->addresses, std::move(address));
        known->second = std::move(*candidate);
    }
    std::vector<Candidate> candidates;
    candidates.reserve(byHost.size());
    for (auto& [host, candidate] : byHost)
        candidates.push_back(std::move(candidate));
    std::lock_guard lock(latestMutex);
    // An undelivered list is simply replaced, and the pending post picks up the new one.
    // asio::post never runs the function inside the call, so posting under the lock cannot
    // deadlock with deliverLatest().
    const bool delivering = latest.has_value();
    latest = std::move(candidates);
    if (!delivering)
        asio::post(mainLoop, [weak = weak_from_this()] {
            if (auto core = weak.lock())
                core->deliverLatest();
        });
}

void Discovery::Core::deliverLatest()
{
    std::vector<Candidate> candidates;
    {
        std::lock_guard lock(latestMutex);
        // The slot is filled here: a delivery is posted just when it goes from empty to full, and
        // this is where it is emptied.
        candidates = std::move(*latest);
        latest.reset();
    }
    // Called after the lock is released, so a slow callback does not hold up the service's queue.
    if (onUpdate)
        onUpdate(candidates);
}

void Discovery::Core::permissionDeniedStep()
{
    asio::post(mainLoop, [weak = weak_from_this()] {
        // The callback is tested on the main loop because that is where it may be replaced.
        if (auto core = weak.lock(); core && core->onPermissionDenied)
            core->onPermissionDenied();
    });
}

void Discovery::Core::endOperations()
{
    for (auto& [key, resolver] : resolvers)
        resolver->stopOperations();
    resolvers.clear();
    browseRef.reset();
}

void Discovery::Core::teardown()
{
    // Later start, stop and service-running steps see this and return, so no browse begins again.
    tornDown = true;
    awaitingService = false;
    endOperations();
}

Discovery::Discovery(asio::any_io_executor mainLoop)
    : Discovery(std::move(mainLoop), std::make_unique<dnssd::AvahiBrowser>("com.tovrin.app.discovery"))
{
}

// core_ has to be declared before service_: *service must be read before the move, and members are
// initialised in declaration order, whatever the list says.
Discovery::Discovery(asio::any_io_executor mainLoop, std::unique_ptr<dnssd::DNSService> service)
    : core_(std::make_shared<Core>(std::move(mainLoop), *service)), service_(std::move(service))
{
    service_->setServiceRunningHandler([weak = std::weak_ptr(core_)] {
        if (auto core = weak.lock())
            core->serviceRunning();
    });
}

Discovery::~Discovery()
{
    // The references are released on the service's queue while the service still exists; core_ is
    // still owned here, so a plain pointer suffices.
    service_->sync([core = core_.get()] { core->teardown(); });
    // Stops the queue: queued steps and replies are dropped unrun.
    service_.reset();
}

void Discovery::start()
{
    service_->async([weak = std::weak_ptr(core_)] {
        if (auto core = weak.lock())
            core->startStep();
    });
}

void Discovery::stop()
{
    service_->async([weak = std::weak_ptr(core_)] {
        if (auto core = weak.lock())
            core->stopStep();
    });
}

const Discovery::UpdateCallback& Discovery::onUpdate() const
{
    return core_->onUpdate;
}

// Call this on the main loop: the callback is replaced without a lock, and deliverLatest() reads
// it there.
void Discovery::setOnUpdate(UpdateCallback callback)
{
    core_->onUpdate = std::move(callback);
}

const Discovery::PermissionDeniedCallback& Discovery::onPermissionDenied() const
{
    return core_->onPermissionDenied;
}

void Discovery::setOnPermissionDenied(PermissionDeniedCallback callback)
{
    core_->onPermissionDenied = std::move(callback);
}

}
