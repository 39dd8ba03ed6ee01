#pragma once

#include "core/Asio.h"
#include "platform/http/Request.h"
#include "platform/http/Response.h"
#include "platform/http/Session.h"

#include <compare>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tovrin {

class LocalHTTPSSessionDelegate;

// The pinned HTTPS sessions, one per device and host, each trusting only the authority pinned
// for its device when it was made. Used from the main loop only.
class LocalHTTPSSessionPool {
public:
    struct Key {
        std::string deviceId;
        std::string host;  // normalised
        auto operator<=>(const Key&) const = default;
    };
    struct Entry {
        std::shared_ptr<platform::http::Session> session;
        std::shared_ptr<LocalHTTPSSessionDelegate> delegate;
    };

    // The one pool of the process, made on first use.
    static LocalHTTPSSessionPool& shared();

    const std::map<Key, Entry>& entries() const { return entries_; }

    // Sends the request on the pool's session for the device and the request's host, reading at
    // most `limit` body bytes (the URL error dataLengthExceedsMaximum beyond). Throws
    // LocalHTTPSTransportError, or the transfer's URLError or CancellationError.
    asio::awaitable<std::pair<std::string, platform::http::Response>>
    data(platform::http::Request request, std::string deviceId, std::size_t limit = platform::http::defaultBodyLimit);

    // Forgets the device's sessions (device id compared exactly) and cancels their transfers,
    // so the next request reads the pinned authority again.
    void removeSessions(std::string_view deviceId);

    // The session of the device and normalised host, made on first use from the authority
    // pinned now; a session is never rebuilt while its entry exists, and two first requests
    // share one. Waits only for the Keychain.
    asio::awaitable<std::shared_ptr<platform::http::Session>> session(const std::string& deviceId,
                                                                      const std::string& host);

private:
    std::shared_ptr<platform::http::Session> existingSession(const std::string& deviceId, const std::string& host) const;

    std::map<Key, Entry> entries_;
};

}
