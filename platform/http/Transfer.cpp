#include "platform/http/Transfer.h"

#include "platform/http/CurlErrorCodes.h"
#include "platform/http/HostNameLookup.h"
#include "platform/http/LoopbackRoutes.h"
#include "platform/http/ServerTrustChallenge.h"
#include "platform/http/Session.h"
#include "platform/http/SessionCore.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tovrin::platform::http::detail {

namespace {

// Nothing when the exchange as a whole has no bound.
std::optional<Duration> exchangeLimit(const Request& request, const SessionConfiguration& configuration)
{
    std::optional<Duration> limit = request.timeoutInterval;
    if (!limit && !request.idleTimeoutInterval)
        limit = configuration.timeoutIntervalForRequest;
    if (const auto& resource = configuration.timeoutIntervalForResource)
        limit = limit ? std::min(*limit, *resource) : *resource;
    return limit;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}

Transfer::Transfer(std::shared_ptr<SessionCore> core, Request request, std::size_t limit)
    : core_(std::move(core)), request_(std::move(request)), limit_(limit), easy_(core_->easyHandles.take()),
      response_{request_.url, 0, {}, -1}
{
    if (easy_)
        configure();
}

Transfer::~Transfer()
{
    if (easy_) {
        core_->driver->remove(easy_);
        core_->easyHandles.giveBack(easy_);
    }
}

void Transfer::configure()
{
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.absoluteString().c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // A transfer ended during a name lookup leaves the lookup thread behind instead of waiting
    // for it on the loop: the system resolver cannot be interrupted.
    curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Every handshake decides trust anew: a resumed TLS session would skip the decision.
    curl_easy_setopt(easy_, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    if (core_->delegate) {
        // The delegate decides the host match too, without the common-name fallback.
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 0L);
        // Nor does the system's trust store play a part, so each handshake skips reading it.
        curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSSLContext);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
    } else {
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    }

    const std::string& method = request_.httpMethod;
    // curl sends a request again on a new connection when a reused one closes before any reply
    // byte, whatever its method; a request that may change something must reach the server once.
    // Only a fresh connection is never retried, and it joins the pool for the requests after it.
    if (method != "GET" && method != "HEAD")
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    if (request_.httpBody) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_.httpBody->size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.httpBody->data());
        if (method != "POST")
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    auto append = [this](const std::string& line) {
        if (curl_slist* list = curl_slist_append(headerList_.get(), line.c_str())) {
            (void)headerList_.release();
            headerList_.reset(list);
        }
    };
    for (const auto& [field, value] : request_.headerFields)
        append(value.empty() ? field + ";" : field + ": " + value);
    // curl adds these on its own to a request with a body; a request carries only the fields its
    // maker set.
    if (request_.httpBody) {
        if (!request_.value("Content-Type"))
            append("Content-Type:");
        if (!request_.value("Expect"))
            append("Expect:");
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_.get());

    if (request_.url.host()) {
        std::string route = loopbackRoute(*request_.url.host(), request_.url.port());
        if (!route.empty()) {
            connectTo_.reset(curl_slist_append(nullptr, route.c_str()));
            curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_.get());
        }
    }
}

void Transfer::start()
{
    if (!easy_) {
        failure_ = URLError::Code::unknown;
        ended_ = true;
        return;
    }
    // The limits count the name lookup too.
    const Instant now = Clock::current().now();
    if (const auto limit = exchangeLimit(request_, core_->configuration))
        ownDeadline_ = core_->deadlines->add(now + *limit, weak_from_this());
    if (request_.idleTimeoutInterval) {
        lastArrival_ = now;
        watchIdleTime(*request_.idleTimeoutInterval);
    }
    const auto& host = request_.url.host();
    if (!host || connectTo_ || !HostNameLookup::needed(*host)) {
        addToDriver();
        return;
    }
    nameLookup_.emplace(core_->driver->executor(), *host, request_.url.port(), [weak = weak_from_this()](std::string entry) {
        if (auto self = weak.lock())
            self->nameLookedUp(std::move(entry));
    });
}

void Transfer::nameLookedUp(std::string entry)
{
    nameLookup_.reset();
    if (ended_)
        return;
    if (entry.empty()) {
        fail(URLError::Code::cannotFindHost);
        return;
    }
    resolved_.reset(curl_slist_append(nullptr, entry.c_str()));
    curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolved_.get());
    addToDriver();
}

void Transfer::addToDriver()
{
    auto weak = weak_from_this();
    if (!core_->driver->add(easy_, [weak](CURLcode code) {
            if (auto self = weak.lock())
                self->finished(code);
        }))
        fail(URLError::Code::unknown);
}

void Transfer::watchIdleTime(Duration limit)
{
    idleWatch_.emplace(core_->driver->executor(), [weak = weak_from_this(), limit]() -> asio::awaitable<void> {
        for (;;) {
            Duration quiet;
            {
                auto self = weak.lock();
                if (!self)
                    co_return;
                quiet = Clock::current().now() - self->lastArrival_;
                if (quiet >= limit) {
                    self->fail(URLError::Code::timedOut);
                    co_return;
                }
            }
            co_await sleepFor(limit - quiet);
        }
    });
}

void Transfer::noteArrival()
{
    if (idleWatch_)
        lastArrival_ = Clock::current().now();
}

asio::awaitable<void> Transfer::head()
{
    // start() drives curl inside the caller's own step, and on a reused connection curl may read
    // the whole reply there. It still reaches the caller through the loop, after whatever was
    // posted to it before those bytes came, such as another thread's cancellation of the caller.
    if (headComplete_ || ended_) {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        co_await checkCancellation();
    }
    while (!headComplete_ && !ended_)
        co_await waitForChange();
    if (!headComplete_)
        throw URLError(failure_.value_or(URLError::Code::badServerResponse));
    // A later failure belongs to the body, read with next().
    if (failure_ == URLError::Code::dataLengthExceedsMaximum && received_ == 0)
        throw URLError(*failure_);
}

asio::awaitable<std::optional<std::string_view>> Transfer::next()
{
    for (;;) {
        if (!arrived_.empty()) {
            handedOut_.clear();
            std::swap(arrived_, handedOut_);
            resumeIfHeld();
            co_return std::string_view(handedOut_);
        }
        if (bodyEnded())
            co_return std::nullopt;
        co_await waitForChange();
    }
}

asio::awaitable<std::string> Transfer::wholeBody()
{
    std::string whole;
    const auto announced = response_.expectedContentLength;
    whole.reserve(announced > 0 ? std::min(limit_, std::size_t(announced)) : 0);
    for (;;) {
        // A reply that came in one go, as most procedure replies do, is handed out in the buffer
        // it arrived in; a body bigger than what has come so far grows in the one reserved for it.
        if (whole.empty() && arrived_.capacity() >= whole.capacity())
            whole.swap(arrived_);
        else
            whole += arrived_;
        arrived_.clear();
        resumeIfHeld();
        if (bodyEnded())
            co_return whole;
        co_await waitForChange();
    }
}

void Transfer::resumeIfHeld()
{
    if (std::exchange(held_, false) && !ended_) {
        // Held back for its reader, the transfer was not idle meanwhile.
        noteArrival();
        core_->driver->resume(easy_);
    }
}

bool Transfer::bodyEnded() const
{
    if (failure_)
        throw URLError(*failure_);
    return ended_;
}

void Transfer::fail(URLError::Code code)
{
    if (ended_)
        return;
    ended_ = true;
    failure_ = code;
    core_->driver->remove(easy_);
    stopOwnDeadlines();
    wake();
}

void Transfer::finished(CURLcode code)
{
    if (ended_)
        return;
    ended_ = true;
    // A refused server trust must not look like any other failed handshake.
    if (!failure_ && code != CURLE_OK)
        failure_ = *trustRefused_ ? URLError::Code::serverCertificateUntrusted : urlErrorCode(code);
    stopOwnDeadlines();
    wake();
}

void Transfer::stopOwnDeadlines()
{
    for (auto* watch : {&ownDeadline_, &idleWatch_})
        if (auto deadline = std::exchange(*watch, std::nullopt))
            deadline->cancel();
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept
{
    auto* transfer = static_cast<Transfer*>(self);
    transfer->noteArrival();
    try {
        transfer->headerLine(std::string_view(data, size * count));
    } catch (...) {
        transfer->failure_ = URLError::Code::unknown;
    }
    return transfer->failure_ ? 0 : size * count;
}

void Transfer::headerLine(std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        response_.headerFields.clear();
        return;
    }
    std::string_view content = trimmed(line);
    if (!content.empty()) {
        if (auto colon = content.find(':'); colon != std::string_view::npos)
            response_.headerFields.emplace_back(std::string(trimmed(content.substr(0, colon))),
                                                std::string(trimmed(content.substr(colon + 1))));
        return;
    }
    // The blank line ends a head; an informational reply (1xx) is followed by the real one.
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200)
        return;
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response_.statusCode = int(status);
    response_.expectedContentLength = length;
    headComplete_ = true;
    // Refused before a byte of the body is read.
    if (length > 0 && std::uint64_t(length) > limit_)
        failure_ = URLError::Code::dataLengthExceedsMaximum;
    wake();
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) noexcept
{
    auto* transfer = static_cast<Transfer*>(self);
    // Curl keeps the piece and gives it again once resumed.
    if (transfer->arrived_.size() >= heldBodyLimit && !transfer->failure_) {
        transfer->held_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    try {
        transfer->body(std::string_view(data, size * count));
    } catch (...) {
        transfer->failure_ = URLError::Code::unknown;
    }
    return transfer->failure_ ? 0 : size * count;
}

void Transfer::body(std::string_view piece)
{
    if (failure_)
        return;
    if (piece.size() > limit_ - received_) {
        failure_ = URLError::Code::dataLengthExceedsMaximum;
        wake();
        return;
    }
    received_ += piece.size();
    arrived_ += piece;
    noteArrival();
    wake();
}

CURLcode Transfer::onSSLContext(CURL*, void* sslContext, void* self) noexcept
{
    auto* transfer = static_cast<Transfer*>(self);
    try {
        const auto& host = transfer->request_.url.host();
        if (host && installServerTrustChallenge(sslContext, *transfer->core_->delegate, *host, transfer->trustRefused_))
            return CURLE_OK;
    } catch (...) {
        transfer->failure_ = URLError::Code::unknown;
    }
    return CURLE_SSL_CONNECT_ERROR;
}

asio::awaitable<void> Transfer::waitForChange()
{
    // One reader at a time: a second waiter would leave the first never resumed.
    if (waiter_)
        throw std::logic_error("A transfer is already being awaited");
    // The slot below hears only of a cancellation that comes later.
    co_await checkCancellation();
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
        [this](auto handler) {
            waiter_ = Waiter(std::move(handler), core_->driver->executor());
            // The erased handler owns the waiter's cancellation slot from here on.
            auto slot = waiter_.slot();
            if (slot.is_connected())
                slot.assign([weak = weak_from_this()](asio::cancellation_type) {
                    if (auto self = weak.lock())
                        self->cancelledByWaiter();
                });
        },
        asio::use_awaitable);
}

void Transfer::cancelledByWaiter()
{
    if (!waiter_)
        return;
    auto waiter = std::move(waiter_);
    fail(URLError::Code::cancelled);
    waiter.complete(std::make_exception_ptr(CancellationError()));
}

void Transfer::wake()
{
    std::exchange(waiter_, {}).complete(nullptr);
}

}
