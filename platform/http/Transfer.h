#pragma once

// Internal to platform/http: one request on a session's multi handle.
#include "core/HandBack.h"
#include "core/Task.h"
#include "platform/http/HostNameLookup.h"
#include "platform/http/Request.h"
#include "platform/http/Response.h"
#include "platform/http/URLError.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::platform::http::detail {

struct SessionCore;

class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(std::shared_ptr<SessionCore> core, Request request, std::size_t limit);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void start();
    // Waits for the head of the final reply.
    asio::awaitable<void> head();
    const Response& response() const { return response_; }
    // Moves the head out, for a caller done with the transfer.
    Response takeResponse() { return std::move(response_); }
    // What has arrived since the last call, valid until the next one.
    asio::awaitable<std::optional<std::string_view>> next();
    // The rest of the body in one string, with next()'s errors.
    asio::awaitable<std::string> wholeBody();
    // Ends the transfer with `code` unless it has ended. Not for curl callbacks.
    void fail(URLError::Code code);

private:
    // Called from curl's C frames, so nothing may be thrown out of them: a failure ends the
    // transfer instead.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept;
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) noexcept;
    static CURLcode onSSLContext(CURL* easy, void* sslContext, void* self) noexcept;

    void configure();
    void nameLookedUp(std::string entry);
    void addToDriver();
    void finished(CURLcode code);
    // Fails the transfer with timedOut once nothing has arrived for `limit`.
    void watchIdleTime(Duration limit);
    void noteArrival();
    void stopOwnDeadlines();
    void headerLine(std::string_view line);
    void body(std::string_view piece);
    // Whether the body has no more pieces to come; throws the failure that ended it.
    bool bodyEnded() const;
    // Called once the reader has taken what had arrived.
    void resumeIfHeld();
    asio::awaitable<void> waitForChange();
    void cancelledByWaiter();
    void wake();

    std::shared_ptr<SessionCore> core_;
    Request request_;
    std::size_t limit_;
    CURL* easy_;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList_{nullptr, curl_slist_free_all};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connectTo_{nullptr, curl_slist_free_all};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolved_{nullptr, curl_slist_free_all};
    std::optional<HostNameLookup> nameLookup_;
    Response response_;
    bool headComplete_ = false;
    bool ended_ = false;
    std::optional<URLError::Code> failure_;
    std::size_t received_ = 0;
    std::shared_ptr<bool> trustRefused_ = std::make_shared<bool>(false);
    // The body gathers in one buffer and is handed out from a second, both keeping their
    // capacity: a string per piece made the allocator take fresh pages for every megabyte. What
    // waits in them is bounded, so a reader slower than the network (a disk) keeps them small.
    std::string arrived_;
    std::string handedOut_;
    // Curl was told to hold the body back until the reader takes what has arrived.
    bool held_ = false;
    // The task that watches a deadline out of the session's order, until the transfer ends.
    std::optional<Task<void>> ownDeadline_;
    // The task that watches the idle limit, and when something last arrived.
    std::optional<Task<void>> idleWatch_;
    Instant lastArrival_;
    // Resumed with nothing, or with the waiter's own cancellation.
    using Waiter = HandBack<void(std::exception_ptr)>;
    Waiter waiter_;
};

}
