/*
 * Runs DNS-SD browsing, resolving and address lookups through the Avahi daemon and delivers the
 * replies on one serial queue. That queue is Avahi's threaded poll: queued work waits in a deque
 * that a poll timeout drains on Avahi's thread, and other threads join in by taking the poll lock.
 * A started lookup is an Operation owned by the service reference the caller gets, and destroying
 * the reference ends its replies. When the daemon goes, each live operation gets one error and is
 * finished; callers start new ones once the service-running handler is called. References must be
 * destroyed before the browser, whose state they point to.
 */
#include "platform/dnssd/AvahiBrowser.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Logger.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <vector>

namespace tovrin::platform::dnssd {

namespace {

// These deleters let unique_ptr own Avahi's C objects. It never calls them on null, so an
// operation that did not start can be released as well.
struct ThreadedPollFree {
    void operator()(AvahiThreadedPoll* poll) const { avahi_threaded_poll_free(poll); }
};
struct ClientFree {
    void operator()(AvahiClient* client) const { avahi_client_free(client); }
};
struct ServiceBrowserFree {
    void operator()(AvahiServiceBrowser* browser) const { avahi_service_browser_free(browser); }
};
struct ServiceResolverFree {
    void operator()(AvahiServiceResolver* resolver) const { avahi_service_resolver_free(resolver); }
};
struct RecordBrowserFree {
    void operator()(AvahiRecordBrowser* browser) const { avahi_record_browser_free(browser); }
};

// Several Avahi codes share one DNS-SD error: a missing record and a DNS NXDOMAIN both become
// errorNoSuchName, for example. A code not listed becomes errorUnknown.
ErrorType errorFromAvahi(int error)
{
    switch (error) {
    case AVAHI_OK:
        return errorNone;
    case AVAHI_ERR_NO_MEMORY:
        return errorNoMemory;
    case AVAHI_ERR_TIMEOUT:
        return errorTimeout;
    case AVAHI_ERR_NOT_FOUND:
    case AVAHI_ERR_DNS_NXDOMAIN:
        return errorNoSuchName;
    case AVAHI_ERR_ACCESS_DENIED:
    case AVAHI_ERR_NOT_PERMITTED:
        return errorPolicyDenied;
    case AVAHI_ERR_DISCONNECTED:
    case AVAHI_ERR_NO_DAEMON:
    case AVAHI_ERR_BAD_STATE:
        return errorServiceNotRunning;
    case AVAHI_ERR_INVALID_HOST_NAME:
    case AVAHI_ERR_INVALID_DOMAIN_NAME:
    case AVAHI_ERR_INVALID_SERVICE_NAME:
    case AVAHI_ERR_INVALID_SERVICE_TYPE:
    case AVAHI_ERR_INVALID_INTERFACE:
    case AVAHI_ERR_INVALID_PROTOCOL:
    case AVAHI_ERR_INVALID_FLAGS:
    case AVAHI_ERR_INVALID_ARGUMENT:
        return errorBadParam;
    default:
        return errorUnknown;
    }
}

// Avahi marks "any interface" with a negative index and DNS-SD with interfaceIndexAny;
// replyInterface() turns it back for replies.
AvahiIfIndex avahiInterface(std::uint32_t interfaceIndex)
{
    return interfaceIndex == interfaceIndexAny ? AVAHI_IF_UNSPEC : AvahiIfIndex(interfaceIndex);
}

std::uint32_t replyInterface(AvahiIfIndex interface)
{
    return interface < 0 ? interfaceIndexAny : std::uint32_t(interface);
}

// Avahi names carry no trailing dot; DNS-SD names are fully qualified and end with one.
std::optional<std::string> qualified(const char* name)
{
    if (!name)
        return std::nullopt;
    std::string text(name);
    if (!text.ends_with('.'))
        text.push_back('.');
    return text;
}

// Removes one final dot: "_http._tcp." becomes "_http._tcp". A domain of "." becomes empty, which
// the start() methods pass to Avahi as null, its default domain.
std::string unqualified(std::string_view name)
{
    if (name.ends_with('.'))
        name.remove_suffix(1);
    return std::string(name);
}

// The explicit size keeps entries whole when a value holds a zero byte. A null list gives a record
// made from no entries.
TXTRecord txtRecordFrom(AvahiStringList* list)
{
    std::vector<std::string> entries;
    for (auto* entry = list; entry; entry = avahi_string_list_get_next(entry))
        entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                             avahi_string_list_get_size(entry));
    // avahi-client hands the entries over in their order on the wire, which lookups rely on.
    return TXTRecord::fromEntries(entries);
}

}

// Everything below is touched only on the queue: on Avahi's thread, which holds the poll lock
// while it runs callbacks, or on another thread that holds the lock.
namespace {

// The queue the calling thread is on now, or null. withQueue() needs it to know whether the poll
// lock is already held, and isCurrent() answers from it.
thread_local const AvahiBrowser::State* currentQueue = nullptr;

// Marks the calling thread as running on a queue for its scope.
class OnQueue {
public:
    // The earlier value comes back at the end of the scope, so a reply inside a drain does not
    // unmark the thread for the rest of that drain.
    explicit OnQueue(const AvahiBrowser::State* state) : previous_(currentQueue) { currentQueue = state; }
    ~OnQueue() { currentQueue = previous_; }
    OnQueue(const OnQueue&) = delete;
    OnQueue& operator=(const OnQueue&) = delete;

private:
    const AvahiBrowser::State* previous_;
};

// One lookup in progress. The service reference owns it and State keeps only a weak pointer. Avahi
// gets a raw pointer to it as callback context, so the Avahi object must be freed no later than
// the operation; release() does that early and the derived class's unique_ptr does it at the
// latest.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    explicit Operation(const AvahiBrowser::State* queue) : queue_(queue) {}
    virtual ~Operation() = default;

    const AvahiBrowser::State* queue() const { return queue_; }

    // Stops the Avahi object: no reply goes out afterwards.
    void silence()
    {
        silenced_ = true;
        release();
    }
    bool silenced() const { return silenced_; }

    // Tells the owner with one errorServiceNotRunning reply that the daemon is gone.
    void reportServiceLost()
    {
        if (silenced_)
            return;
        // The callback may destroy the service reference that owns this operation, so a reference
        // of its own keeps it valid until the call ends.
        auto keepAlive = shared_from_this();
        // The Avahi object goes before the callback runs, and the flag makes a second loss report
        // do nothing. deliverError() calls the callback directly, so the flag does not hold back
        // this last reply.
        silence();
        deliverError(errorServiceNotRunning);
    }

protected:
    // Must bear repeated calls: after a lost daemon the operation is silenced once here and again
    // when its service reference is destroyed.
    virtual void release() = 0;
    virtual void deliverError(ErrorType error) = 0;

private:
    const AvahiBrowser::State* queue_;
    bool silenced_ = false;
};

class BrowseOperation final : public Operation {
public:
    BrowseOperation(const AvahiBrowser::State* queue, DNSService::BrowseCallback callback)
        : Operation(queue), callback_(std::move(callback))
    {
    }

    // Answers false when Avahi refuses the request; the reason is then in the client's errno,
    // which State::start() reads. Only IPv4 is browsed.
    bool start(AvahiClient* client, std::uint32_t interfaceIndex, std::string_view regtype, std::string_view domain)
    {
        std::string type = unqualified(regtype);
        std::string domainName = unqualified(domain);
        browser_.reset(avahi_service_browser_new(client, avahiInterface(interfaceIndex), AVAHI_PROTO_INET,
                                                 type.c_str(), domainName.empty() ? nullptr : domainName.c_str(),
                                                 AvahiLookupFlags(0), &BrowseOperation::browsed, this));
        return bool(browser_);
    }

private:
    static void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* context);

    void release() override { browser_.reset(); }
    void deliverError(ErrorType error) override
    {
        BrowseReply answer;
        answer.error = error;
        callback_(answer);
    }

    DNSService::BrowseCallback callback_;
    std::unique_ptr<AvahiServiceBrowser, ServiceBrowserFree> browser_;
};

class ResolveOperation final : public Operation {
public:
    ResolveOperation(const AvahiBrowser::State* queue, DNSService::ResolveCallback callback)
        : Operation(queue), callback_(std::move(callback))
    {
    }

    bool start(AvahiClient* client, std::uint32_t interfaceIndex, std::string_view name, std::string_view regtype,
               std::string_view domain)
    {
        // The instance name keeps a final dot, unlike type and domain: it is a single free-text
        // label, in which a dot belongs to the name.
        std::string instance(name);
        std::string type = unqualified(regtype);
        std::string domainName = unqualified(domain);
        // Addresses are looked up on their own, as DNS-SD does; the resolve gives host, port and TXT.
        resolver_.reset(avahi_service_resolver_new(client, avahiInterface(interfaceIndex), AVAHI_PROTO_INET,
                                                   instance.c_str(), type.c_str(),
                                                   domainName.empty() ? nullptr : domainName.c_str(), AVAHI_PROTO_INET,
                                                   AVAHI_LOOKUP_NO_ADDRESS, &ResolveOperation::resolved, this));
        return bool(resolver_);
    }

private:
    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char*, const char*, const char*, const char* hostName,
                         const AvahiAddress*, std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                         void* context);

    void release() override { resolver_.reset(); }
    void deliverError(ErrorType error) override
    {
        ResolveReply answer;
        answer.error = error;
        callback_(answer);
    }

    DNSService::ResolveCallback callback_;
    std::unique_ptr<AvahiServiceResolver, ServiceResolverFree> resolver_;
};

class AddrInfoOperation final : public Operation {
public:
    AddrInfoOperation(const AvahiBrowser::State* queue, DNSService::AddrInfoCallback callback,
                      std::string_view hostname)
        : Operation(queue), callback_(std::move(callback)), hostname_(hostname)
    {
    }

    // Asks for A records only, which is why the replies carry four-byte addresses.
    bool start(AvahiClient* client, std::uint32_t interfaceIndex)
    {
        std::string name = unqualified(hostname_);
        records_.reset(avahi_record_browser_new(client, avahiInterface(interfaceIndex), AVAHI_PROTO_INET,
                                                name.c_str(), AVAHI_DNS_CLASS_IN, AVAHI_DNS_TYPE_A,
                                                AvahiLookupFlags(0), &AddrInfoOperation::browsed, this));
        return bool(records_);
    }

private:
    static void browsed(AvahiRecordBrowser* browser, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                        const char*, std::uint16_t, std::uint16_t, const void* rdata, std::size_t size,
                        AvahiLookupResultFlags, void* context);

    void release() override { records_.reset(); }
    void deliverError(ErrorType error) override
    {
        AddrInfoReply answer;
        answer.error = error;
        // Error replies name the host too, in the same dotted form as the replies with addresses.
        answer.hostname = qualified(hostname_.c_str());
        callback_(answer);
    }

    DNSService::AddrInfoCallback callback_;
    std::string hostname_;
    // Until Avahi reports "all for now", every answer is followed by more.
    bool allForNow_ = false;
    std::unique_ptr<AvahiRecordBrowser, RecordBrowserFree> records_;
};

}

struct AvahiBrowser::State {
    // The thread name is the label's last part: "com.example.discovery" gives "discovery", and a
    // label without a dot is used whole, since npos + 1 is 0. Linux allows 15 characters and a
    // terminator; pthread_setname_np() refuses a longer name instead of cutting it.
    explicit State(std::string_view queueLabel)
        : logger(bundle::Bundle::main().identifier.empty() ? "com.tovrin.app" : bundle::Bundle::main().identifier,
                 "Discovery")
        , threadName(queueLabel.substr(queueLabel.rfind('.') + 1).substr(0, 15))
    {
    }

    // Runs `work` on the queue: directly when already there, otherwise under the poll lock.
    template <typename Work>
    void withQueue(Work&& work)
    {
        // Avahi's event thread must not take the poll lock, as it holds it during callbacks. The
        // check also lets a thread that entered through this method call it again without locking
        // twice.
        if (currentQueue == this) {
            work();
            return;
        }
        avahi_threaded_poll_lock(poll.get());
        {
            OnQueue here(this);
            work();
        }
        avahi_threaded_poll_unlock(poll.get());
    }

    // Must be called on the queue, as nothing else guards the deque. The item does not run inside
    // this call, even when made from the queue.
    void enqueue(std::move_only_function<void()> item)
    {
        work.push_back(std::move(item));
        timeval now{};
        // Zero milliseconds from now makes the timeout due at once, so the event loop calls
        // drain() on its next pass.
        avahi_threaded_poll_get(poll.get())->timeout_update(drainTimeout, avahi_elapse_time(&now, 0, 0));
    }

    static void drain(AvahiTimeout* timeout, void* context)
    {
        auto& state = *static_cast<State*>(context);
        OnQueue here(&state);
        // pthread_setname_np() is given the current thread, and this thread is made by Avahi, so
        // the name is set from inside the first drain.
        if (!state.threadNamed) {
            pthread_setname_np(pthread_self(), state.threadName.c_str());
            state.threadNamed = true;
        }
        // A null time switches the timeout off until enqueue() sets it again.
        avahi_threaded_poll_get(state.poll.get())->timeout_update(timeout, nullptr);
        while (!state.work.empty()) {
            // The item leaves the deque before it runs, so it may enqueue more. This loop runs
            // those too, in order: if A adds C while B waits, the order is A, B, C.
            auto item = std::move(state.work.front());
            state.work.pop_front();
            item();
        }
    }

    // Must run on the queue. With AVAHI_CLIENT_NO_FAIL, a missing daemon gives a client that waits
    // for it, not an error.
    void connect()
    {
        // Freeing a client also frees its browsers and resolvers, so operations must have been
        // silenced by now or they would free theirs a second time. serviceLost() sees to that
        // before a reconnect.
        client.reset();
        int error = 0;
        // avahi_client_new() calls clientChanged() before it returns, when client is still null;
        // the flag lets those first reports through.
        creating = true;
        AvahiClient* made = avahi_client_new(avahi_threaded_poll_get(poll.get()), AVAHI_CLIENT_NO_FAIL,
                                             &State::clientChanged, this, &error);
        creating = false;
        if (!made)
            logger.error("Avahi client could not be created: %{public}s", avahi_strerror(error));
        client.reset(made);
    }

    static void clientChanged(AvahiClient* changed, AvahiClientState clientState, void* context)
    {
        auto& state = *static_cast<State*>(context);
        // A client being freed may still report; only the current one (or the one being made) counts.
        if (!state.creating && changed != state.client.get())
            return;
        OnQueue here(&state);
        switch (clientState) {
        // The daemon can be used in all three states; the last two concern only its own host name.
        // The running flag keeps moves between them from calling the handler again.
        case AVAHI_CLIENT_S_RUNNING:
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            if (!state.running) {
                state.running = true;
                state.logger.info("Avahi daemon reachable");
                // Queued, because this may run inside avahi_client_new(): a handler that started a
                // lookup right here would find no client stored and connect a second time.
                if (state.serviceRunningHandler)
                    state.enqueue(state.serviceRunningHandler);
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            // A new client that is still looking for the daemon reports this state too; running is
            // then false and there is nothing to tell.
            if (state.running) {
                state.logger.notice("Avahi daemon went away; waiting for it to come back");
                state.serviceLost();
            }
            break;
        // The failed client is still inside its own callback, so freeing it is left to a queued
        // item. Operations are told first, while their Avahi objects still have a client.
        case AVAHI_CLIENT_FAILURE: {
            int error = avahi_client_errno(changed);
            state.logger.notice("Avahi client failed: %{public}s", avahi_strerror(error));
            state.serviceLost();
            // A lost daemon connection is waited for again by a new client; other failures are
            // retried by the next call.
            if (error == AVAHI_ERR_DISCONNECTED)
                state.enqueue([&state] { state.connect(); });
            else
                state.enqueue([&state] { state.client.reset(); });
            break;
        }
        }
    }

    // The strong pointers are collected before the first callback, since a callback may destroy
    // service references, and forget() would then change the list during the loop.
    void serviceLost()
    {
        running = false;
        std::vector<std::shared_ptr<Operation>> live;
        for (auto& operation : operations)
            if (auto locked = operation.lock())
                live.push_back(std::move(locked));
        for (auto& operation : live)
            operation->reportServiceLost();
    }

    // Drops expired entries along the way. The operation being forgotten is still alive here, as
    // its service reference holds it, so comparing addresses is enough.
    void forget(const Operation* gone)
    {
        std::erase_if(operations, [gone](const std::weak_ptr<Operation>& operation) {
            auto locked = operation.lock();
            return !locked || locked.get() == gone;
        });
    }

    // Defined further down, because it creates an AvahiServiceRef, which in turn needs State to be
    // complete.
    template <typename SomeOperation, typename Start>
    Started start(std::shared_ptr<SomeOperation> operation, Start startOperation);

    platform::log::Logger logger;
    std::string threadName;
    bool threadNamed = false;
    // Declared before client, so it is destroyed after it. That matters when the browser's
    // constructor throws, as the browser's destructor does not run then.
    std::unique_ptr<AvahiThreadedPoll, ThreadedPollFree> poll;
    AvahiTimeout* drainTimeout = nullptr;
    std::unique_ptr<AvahiClient, ClientFree> client;
    bool creating = false;
    // True from the first report of a usable daemon until serviceLost(). Lookups start only while
    // it is true.
    bool running = false;
    std::deque<std::move_only_function<void()>> work;
    std::vector<std::weak_ptr<Operation>> operations;
    std::function<void()> serviceRunningHandler;
};

namespace {

// Destroying it from another thread waits for a running callback to end, since it needs the poll
// lock, and no reply follows. Destroyed inside its own callback, it silences the operation, which
// reply() keeps alive until that callback returns.
class AvahiServiceRef final : public ServiceRef {
public:
    AvahiServiceRef(AvahiBrowser::State& state, std::shared_ptr<Operation> operation)
        : state_(state), operation_(std::move(operation))
    {
    }
    ~AvahiServiceRef() override
    {
        state_.withQueue([this] {
            operation_->silence();
            state_.forget(operation_.get());
        });
    }

private:
    AvahiBrowser::State& state_;
    std::shared_ptr<Operation> operation_;
};

// Runs one reply of `operation` on its queue, keeping it alive while its owner may destroy it.
template <typename SomeOperation, typename Deliver>
void reply(void* context, Deliver deliver)
{
    // The context is the pointer that start() gave to Avahi, so the type named here must be the
    // class whose start() it was.
    auto& operation = *static_cast<SomeOperation*>(context);
    if (operation.silenced())
        return;
    // Avahi calls these functions straight from its loop, not through drain(), so the thread is
    // marked here; without it, a callback that starts or ends a lookup would try to take the lock.
    OnQueue here(operation.queue());
    auto keepAlive = operation.shared_from_this();
    deliver(operation);
}

void BrowseOperation::browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol,
                              AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                              AvahiLookupResultFlags, void* context)
{
    reply<BrowseOperation>(context, [&](BrowseOperation& operation) {
        BrowseReply answer;
        switch (event) {
        case AVAHI_BROWSER_NEW:
        case AVAHI_BROWSER_REMOVE:
            // Without flagsAdd the reply means the service has gone.
            answer.flags = event == AVAHI_BROWSER_NEW ? flagsAdd : 0;
            answer.interfaceIndex = replyInterface(interface);
            if (name)
                answer.serviceName = name;
            answer.regtype = qualified(type);
            answer.replyDomain = qualified(domain);
            break;
        case AVAHI_BROWSER_FAILURE:
            answer.error = errorFromAvahi(avahi_client_errno(avahi_service_browser_get_client(browser)));
            break;
        // These events tell of Avahi's progress and carry no service, so the callback is not
        // called.
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            return;
        }
        operation.callback_(answer);
    });
}

void ResolveOperation::resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                                AvahiResolverEvent event, const char*, const char*, const char*,
                                const char* hostName, const AvahiAddress*, std::uint16_t port, AvahiStringList* txt,
                                AvahiLookupResultFlags, void* context)
{
    reply<ResolveOperation>(context, [&](ResolveOperation& operation) {
        ResolveReply answer;
        answer.interfaceIndex = replyInterface(interface);
        // A failed resolve sets only the interface and the error; host, port and TXT record stay
        // as they were made.
        if (event == AVAHI_RESOLVER_FAILURE) {
            answer.error = errorFromAvahi(avahi_client_errno(avahi_service_resolver_get_client(resolver)));
        } else {
            answer.hostTarget = qualified(hostName);
            answer.port = port;
            answer.txtRecord = txtRecordFrom(txt);
        }
        operation.callback_(answer);
    });
}

void AddrInfoOperation::browsed(AvahiRecordBrowser* browser, AvahiIfIndex interface, AvahiProtocol,
                                AvahiBrowserEvent event, const char*, std::uint16_t, std::uint16_t, const void* rdata,
                                std::size_t size, AvahiLookupResultFlags, void* context)
{
    reply<AddrInfoOperation>(context, [&](AddrInfoOperation& operation) {
        AddrInfoReply answer;
        answer.interfaceIndex = replyInterface(interface);
        answer.hostname = qualified(operation.hostname_.c_str());
        switch (event) {
        case AVAHI_BROWSER_NEW:
        case AVAHI_BROWSER_REMOVE:
            // An IPv4 address has four bytes; a record of another size is dropped without a reply.
            if (size != 4)
                return;
            // With one address known at first, the replies are flagsAdd with flagsMoreComing, then
            // one without an address for "all for now". An address removed later comes with flags
            // 0.
            answer.flags = (event == AVAHI_BROWSER_NEW ? flagsAdd : 0) | (operation.allForNow_ ? 0 : flagsMoreComing);
            answer.address = SocketAddress{};
            std::copy_n(static_cast<const std::uint8_t*>(rdata), 4, answer.address->bytes.begin());
            break;
        // This reply carries no address. It tells the caller that the first round is over, also
        // when no address was found, and goes out once per operation.
        case AVAHI_BROWSER_ALL_FOR_NOW:
            if (operation.allForNow_)
                return;
            operation.allForNow_ = true;
            break;
        case AVAHI_BROWSER_FAILURE:
            answer.error = errorFromAvahi(avahi_client_errno(avahi_record_browser_get_client(browser)));
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            return;
        }
        operation.callback_(answer);
    });
}

}

// For a caller off the queue, the first reply can arrive before this returns, as the poll lock is
// released first. A failed start leaves the reference empty and drops the operation.
template <typename SomeOperation, typename Start>
Started AvahiBrowser::State::start(std::shared_ptr<SomeOperation> operation, Start startOperation)
{
    Started started;
    withQueue([&] {
        // There is no client after a failed connect or after an error other than a disconnect, so
        // each call tries again. If the daemon is up, running turns true inside connect() and the
        // lookup starts in the same call.
        if (!client)
            connect();
        if (!client || !running) {
            started.error = errorServiceNotRunning;
            return;
        }
        if (!startOperation(*operation, client.get())) {
            started.error = errorFromAvahi(avahi_client_errno(client.get()));
            return;
        }
        // Listed only once it has started, so serviceLost() never reports to an operation whose
        // caller was already given an error.
        operations.push_back(operation);
        started.ref = std::make_unique<AvahiServiceRef>(*this, std::move(operation));
    });
    return started;
}

AvahiBrowser::AvahiBrowser(std::string_view queueLabel) : state_(std::make_unique<State>(queueLabel))
{
    state_->poll.reset(avahi_threaded_poll_new());
    if (!state_->poll)
        throw std::runtime_error("Avahi's event loop could not be created");
    // Made without a time, so it stays off until the first enqueue().
    state_->drainTimeout =
        avahi_threaded_poll_get(state_->poll.get())->timeout_new(avahi_threaded_poll_get(state_->poll.get()), nullptr,
                                                                 &State::drain, state_.get());
    {
        // The event thread does not exist yet, so marking this thread is enough and no lock is
        // needed.
        OnQueue here(state_.get());
        state_->connect();
    }
    if (avahi_threaded_poll_start(state_->poll.get()) < 0)
        throw std::runtime_error("Avahi's event thread could not be started");
}

AvahiBrowser::~AvahiBrowser()
{
    // Waits for the event thread to end, so no callback runs during what follows. The browser must
    // therefore not be destroyed on its own queue.
    avahi_threaded_poll_stop(state_->poll.get());
    // Queued work may still own references; they go while the client is there to free them.
    auto pending = std::move(state_->work);
    pending.clear();
    OnQueue here(state_.get());
    // References may still hold operations; silencing them frees their Avahi objects before the
    // client would free them itself.
    for (auto& operation : state_->operations)
        if (auto locked = operation.lock())
            locked->silence();
    state_->client.reset();
    // The timeout belongs to the poll, which is freed only later, together with the state.
    avahi_threaded_poll_get(state_->poll.get())->timeout_free(state_->drainTimeout);
}

// The work runs later on Avahi's thread, even when this is called on the queue.
void AvahiBrowser::async(std::move_only_function<void()> work)
{
    state_->withQueue([&] { state_->enqueue(std::move(work)); });
}

// Runs on the calling thread before this returns, ahead of work still waiting: after async(A),
// sync(B) from another thread may run B first.
void AvahiBrowser::sync(const std::function<void()>& work)
{
    state_->withQueue(work);
}

bool AvahiBrowser::isCurrent() const
{
    return currentQueue == state_.get();
}

Started AvahiBrowser::browse(Flags, std::uint32_t interfaceIndex, std::string_view regtype, std::string_view domain,
                             BrowseCallback callback)
{
    // Capturing by reference is enough here and in the calls below, because State::start() runs
    // the lambda before it returns.
    return state_->start(std::make_shared<BrowseOperation>(state_.get(), std::move(callback)),
                         [&](BrowseOperation& operation, AvahiClient* client) {
                             return operation.start(client, interfaceIndex, regtype, domain);
                         });
}

Started AvahiBrowser::resolve(Flags, std::uint32_t interfaceIndex, std::string_view name, std::string_view regtype,
                              std::string_view domain, ResolveCallback callback)
{
    return state_->start(std::make_shared<ResolveOperation>(state_.get(), std::move(callback)),
                         [&](ResolveOperation& operation, AvahiClient* client) {
                             return operation.start(client, interfaceIndex, name, regtype, domain);
                         });
}

Started AvahiBrowser::getAddrInfo(Flags, std::uint32_t interfaceIndex, ProtocolFlags protocol,
                                  std::string_view hostname, AddrInfoCallback callback)
{
    // The flags must be protocolIPv4 alone; a combination with another protocol is refused too.
    if (protocol != protocolIPv4)
        return Started{errorBadParam, nullptr};
    return state_->start(std::make_shared<AddrInfoOperation>(state_.get(), std::move(callback), hostname),
                         [&](AddrInfoOperation& operation, AvahiClient* client) {
                             return operation.start(client, interfaceIndex);
                         });
}

// Only stores the handler. A daemon already found does not trigger it: it is called the next time
// running turns from false to true.
void AvahiBrowser::setServiceRunningHandler(std::function<void()> handler)
{
    state_->withQueue([&] { state_->serviceRunningHandler = std::move(handler); });
}

}
