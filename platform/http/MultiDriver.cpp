#include "platform/http/MultiDriver.h"

#include <mutex>
#include <vector>

namespace tovrin::platform::http::detail {

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a transfer ends with when the driver could not serve curl's call for it: the only causes
// are memory or epoll registrations running out.
constexpr CURLcode unserved = CURLE_OUT_OF_MEMORY;

}

std::shared_ptr<MultiDriver> MultiDriver::make(asio::any_io_executor executor)
{
    return std::make_shared<MultiDriver>(std::move(executor));
}

MultiDriver::MultiDriver(asio::any_io_executor executor)
    : executor_(executor), multi_((initialiseCurlOnce(), curl_multi_init())), timer_(executor)
{
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &MultiDriver::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &MultiDriver::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

MultiDriver::~MultiDriver()
{
    for (auto& [easy, running] : running_)
        curl_multi_remove_handle(multi_, easy);
    running_.clear();
    // Forgotten while their sockets are still open: once curl has closed one, its number may
    // already name someone else's descriptor, whose epoll registration forgetting would remove.
    for (auto& [socket, watcher] : watchers_)
        forget(*watcher);
    watchers_.clear();
    // Closing the cached connections must not call back into a half-destroyed driver.
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(multi_);
}

bool MultiDriver::add(CURL* easy, Finished finished)
{
    // Known before curl first calls back for it.
    running_.emplace(easy, Running{std::move(finished)});
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        running_.erase(easy);
        return false;
    }
    // Curl asks to be driven at once to start the transfer; this is no callback, so it can be.
    if (std::exchange(dueNow_, false)) {
        act(CURL_SOCKET_TIMEOUT, 0);
    } else {
        collectFinished();
        serveDueNow();
    }
    return true;
}

void MultiDriver::remove(CURL* easy)
{
    if (running_.erase(easy) == 0)
        return;
    curl_multi_remove_handle(multi_, easy);
    collectFinished();
    serveDueNow();
}

void MultiDriver::resume(CURL* easy)
{
    if (!running_.contains(easy))
        return;
    // Curl hands over the piece it held back at once, then asks to be driven for the rest.
    curl_easy_pause(easy, CURLPAUSE_CONT);
    collectFinished();
    serveDueNow();
}

int MultiDriver::onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void*) noexcept
{
    auto* driver = static_cast<MultiDriver*>(self);
    try {
        driver->watch(socket, what);
    } catch (...) {
        // Unwatched, the transfer would only end at its deadline.
        if (auto found = driver->running_.find(easy); found != driver->running_.end()) {
            found->second.failure = unserved;
            driver->failures_ = true;
        }
    }
    return 0;
}

int MultiDriver::onTimer(CURLM*, long milliseconds, void* self) noexcept
{
    auto* driver = static_cast<MultiDriver*>(self);
    try {
        driver->setTimer(milliseconds);
    } catch (...) {
        // Without their timer no transfer of this handle can be trusted to end.
        for (auto& [easy, running] : driver->running_) {
            running.failure = unserved;
            driver->failures_ = true;
        }
    }
    return 0;
}

void MultiDriver::setTimer(long milliseconds)
{
    if (milliseconds < 0) {
        timer_.cancel();
        return;
    }
    if (milliseconds == 0) {
        // Due now: served as soon as curl has returned, without a timer round trip.
        timer_.cancel();
        dueNow_ = true;
        return;
    }
    timer_.expires_after(std::chrono::milliseconds(milliseconds));
    timer_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
        if (error)
            return;
        if (auto alive = weak.lock())
            alive->act(CURL_SOCKET_TIMEOUT, 0);
    });
}

void MultiDriver::forget(Watcher& watcher)
{
    watcher.removed = true;
    boost::system::error_code ignored;
    watcher.descriptor.cancel(ignored);
    // The socket belongs to curl, which closes it itself.
    (void)watcher.descriptor.release();
}

void MultiDriver::watch(curl_socket_t socket, int what)
{
    auto found = watchers_.find(socket);
    if (what == CURL_POLL_REMOVE) {
        // Its registration goes at once, whether curl keeps the socket or closes it: a socket curl
        // cut in its connect is closed without a word, and a watcher kept for its number would
        // take the next socket with that number for the closed one, whose registration the
        // kernel has dropped. Curl tells within the call that closes the socket, before any other
        // socket of this loop can have the number.
        if (found == watchers_.end())
            return;
        forget(*found->second);
        watchers_.erase(found);
        return;
    }
    if (found == watchers_.end())
        found = watchers_.emplace(socket, std::make_shared<Watcher>(asio::posix::stream_descriptor(executor_, socket))).first;
    found->second->interest = what;
    arm(socket, found->second);
}

void MultiDriver::arm(curl_socket_t socket, const std::shared_ptr<Watcher>& watcher)
{
    auto wait = [this, socket, watcher](asio::posix::stream_descriptor::wait_type type, bool Watcher::*pending,
                                        int interest, int event) {
        watcher.get()->*pending = true;
        watcher->descriptor.async_wait(
            type, [weak = weak_from_this(), socket, watcher, pending, interest, event](boost::system::error_code error) {
                watcher.get()->*pending = false;
                if (error || watcher->removed || !(watcher->interest & interest))
                    return;
                auto alive = weak.lock();
                if (!alive)
                    return;
                alive->act(socket, event);
                if (!watcher->removed)
                    alive->arm(socket, watcher);
            });
    };
    if ((watcher->interest & CURL_POLL_IN) && !watcher->reading)
        wait(asio::posix::stream_descriptor::wait_read, &Watcher::reading, CURL_POLL_IN, CURL_CSELECT_IN);
    if ((watcher->interest & CURL_POLL_OUT) && !watcher->writing)
        wait(asio::posix::stream_descriptor::wait_write, &Watcher::writing, CURL_POLL_OUT, CURL_CSELECT_OUT);
}

void MultiDriver::act(curl_socket_t socket, int events)
{
    auto keepAlive = shared_from_this();
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    collectFinished();
    serveDueNow();
}

void MultiDriver::serveDueNow()
{
    // On a later turn, so that a transfer that keeps asking cannot hold the loop.
    if (std::exchange(dueNow_, false))
        asio::post(executor_, [weak = weak_from_this()] {
            if (auto alive = weak.lock())
                alive->act(CURL_SOCKET_TIMEOUT, 0);
        });
}

void MultiDriver::collectFinished()
{
    std::vector<std::pair<Finished, CURLcode>> ended;
    auto end = [&](std::unordered_map<CURL*, Running>::iterator found, CURLcode code) {
        ended.emplace_back(std::move(found->second.finished), code);
        CURL* easy = found->first;
        running_.erase(found);
        curl_multi_remove_handle(multi_, easy);
    };
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        if (auto found = running_.find(message->easy_handle); found != running_.end())
            end(found, message->data.result);
    }
    // Removing a handle calls back into the driver, which may fail more transfers.
    while (std::exchange(failures_, false)) {
        for (auto found = running_.begin(); found != running_.end();) {
            auto next = std::next(found);
            if (found->second.failure != CURLE_OK)
                end(found, found->second.failure);
            found = next;
        }
    }
    for (auto& [finished, code] : ended)
        finished(code);
}

}
