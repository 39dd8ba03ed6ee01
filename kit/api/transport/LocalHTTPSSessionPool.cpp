#include "kit/api/transport/LocalHTTPSSessionPool.h"

#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/api/transport/LocalHTTPSSessionDelegate.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "kit/api/transport/NormalizedHost.h"
#include "platform/http/Session.h"

namespace tovrin {

namespace {

using namespace std::chrono_literals;
using platform::http::Session;

}

LocalHTTPSSessionPool& LocalHTTPSSessionPool::shared()
{
    // Never destroyed: its sessions watch sockets on the main loop, which is gone by the time
    // static objects are destroyed.
    static LocalHTTPSSessionPool& pool = *std::make_unique<LocalHTTPSSessionPool>().release();
    return pool;
}

asio::awaitable<std::pair<std::string, platform::http::Response>>
LocalHTTPSSessionPool::data(platform::http::Request request, std::string deviceId, std::size_t limit)
{
    const auto& host = request.url.host();
    if (!host)
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::trustFailed);
    const std::string normalized = normalizedHost(*host);
    // Looked up here first: awaiting session() is a coroutine layer on every call.
    auto pinned = existingSession(deviceId, normalized);
    if (!pinned)
        pinned = co_await session(deviceId, normalized);
    // Every spelling of the host goes out as the session's own, so that they share its
    // connection and the TLS server name never ends in a dot.
    if (*host != normalized)
        if (auto url = request.url.withHost(normalized))
            request.url = std::move(*url);
    co_return co_await pinned->data(std::move(request), limit);
}

std::shared_ptr<Session> LocalHTTPSSessionPool::existingSession(const std::string& deviceId,
                                                               const std::string& host) const
{
    auto found = entries_.find(Key{deviceId, host});
    return found == entries_.end() ? nullptr : found->second.session;
}

asio::awaitable<std::shared_ptr<Session>> LocalHTTPSSessionPool::session(const std::string& deviceId,
                                                                         const std::string& host)
{
    if (auto existing = existingSession(deviceId, host))
        co_return existing;
    auto pinned = co_await pinnedAuthority(deviceId);
    // Another first request may have made the session while this one read the Keychain.
    if (auto existing = existingSession(deviceId, host))
        co_return existing;
    auto anchor = platform::security::Certificate::fromDER(pinned);
    if (!anchor)
        throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::invalidCertificate);
    auto delegate = std::make_shared<LocalHTTPSSessionDelegate>(host, std::move(*anchor));
    auto made = Session::make(co_await asio::this_coro::executor, {.timeoutIntervalForRequest = 10s}, delegate);
    entries_.emplace(Key{deviceId, host}, Entry{made, delegate});
    co_return made;
}

void LocalHTTPSSessionPool::removeSessions(std::string_view deviceId)
{
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->first.deviceId == deviceId) {
            entry->second.session->invalidateAndCancel();
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
}

}
