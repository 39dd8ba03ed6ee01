/*
 * Resolves a host name with the blocking getaddrinfo on a lookup thread and hands the result to an
 * executor as a curl resolve entry. The constructor starts the work, and worker and owner share
 * one reference-counted state, so either may finish first. The destructor raises a flag in that
 * state under its mutex; the flag is checked before the answer is posted and again before it is
 * called.
 */
#include "platform/http/HostNameLookup.h"

#include "core/LookupThreads.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <mutex>

namespace tovrin::platform::http::detail {

namespace {

struct AddressInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// The host's addresses as curl's resolve entry lists them, IPv6 ones in brackets.
std::string resolveEntry(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address again for datagram and
    // raw sockets.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return {};
    const std::unique_ptr<addrinfo, AddressInfoDeleter> list(found);
    std::string addresses;
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        std::string address;
        if (entry->ai_family == AF_INET &&
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text))
            address = text;
        else if (entry->ai_family == AF_INET6 &&
                 inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, text, sizeof text))
            address = "[" + std::string(text) + "]";
        if (!address.empty())
            addresses += (addresses.empty() ? "" : ",") + address;
    }
    if (addresses.empty())
        return {};
    // Host h, port 443 and addresses a and b give "h:443:a,b".
    return host + ":" + std::to_string(port) + ":" + addresses;
}

}

struct HostNameLookup::Shared {
    Shared(asio::any_io_executor executor, Answer answer) : executor(std::move(executor)), answer(std::move(answer)) {}

    std::mutex mutex;
    bool abandoned = false;
    const asio::any_io_executor executor;
    Answer answer;  // on the executor only

    bool isAbandoned()
    {
        std::lock_guard lock(mutex);
        return abandoned;
    }
};

bool HostNameLookup::needed(const std::string& host)
{
    std::string bare = host;
    // inet_pton knows no brackets, so an IPv6 literal written as in a URL loses its pair before
    // the test.
    if (bare.size() > 1 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, bare.c_str(), address) != 1 && inet_pton(AF_INET6, bare.c_str(), address) != 1;
}

HostNameLookup::HostNameLookup(asio::any_io_executor executor, std::string host, int port, Answer answer)
    : shared_(std::make_shared<Shared>(std::move(executor), std::move(answer)))
{
    // The closure holds the shared state and not `this`, because the owner may be gone while the
    // lookup still runs.
    ticket_ = LookupThreads::nameLookups().run([shared = shared_, host = std::move(host), port] {
        auto entry = resolveEntry(host, port);
        // Posted under the lock, so never after the owner's end: the executor may be gone then.
        std::lock_guard lock(shared->mutex);
        if (shared->abandoned)
            return;
        asio::post(shared->executor, [shared, entry = std::move(entry)]() mutable {
            // The owner can end between the post and this turn. isAbandoned() has released the
            // mutex before the answer runs, so an answer that destroys the lookup does not
            // deadlock in the destructor.
            if (!shared->isAbandoned())
                shared->answer(std::move(entry));
        });
    });
}

HostNameLookup::~HostNameLookup()
{
    // Waits at most for a worker that is posting, not for the lookup itself.
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
}

}
