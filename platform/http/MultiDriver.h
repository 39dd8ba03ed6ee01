#pragma once

// Internal to platform/http: runs libcurl's multi interface on an Asio executor.
#include "core/Asio.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <curl/curl.h>

#include <functional>
#include <memory>
#include <unordered_map>

namespace tovrin::platform::http::detail {

// One multi handle: its connection cache is what the transfers added to it share. Its sockets
// are watched by the executor, so every callback runs there, one at a time.
class MultiDriver : public std::enable_shared_from_this<MultiDriver> {
public:
    using Finished = std::move_only_function<void(CURLcode)>;

    static std::shared_ptr<MultiDriver> make(asio::any_io_executor executor);
    explicit MultiDriver(asio::any_io_executor executor);
    ~MultiDriver();
    MultiDriver(const MultiDriver&) = delete;
    MultiDriver& operator=(const MultiDriver&) = delete;

    const asio::any_io_executor& executor() const { return executor_; }

    // Starts a transfer; `finished` is called once, from the executor, when it ends by itself or
    // when the driver cannot serve it. Must not be called from a curl callback.
    bool add(CURL* easy, Finished finished);
    // Stops a transfer without calling its `finished`. Must not be called from a curl callback.
    void remove(CURL* easy);
    // Lets a transfer whose body callback paused it receive again. Must not be called from a
    // curl callback.
    void resume(CURL* easy);

private:
    struct Running {
        Finished finished;
        // Set when a callback for it failed; it ends once curl has returned.
        CURLcode failure = CURLE_OK;
    };

    struct Watcher {
        explicit Watcher(asio::posix::stream_descriptor descriptor) : descriptor(std::move(descriptor)) {}
        asio::posix::stream_descriptor descriptor;
        int interest = 0;
        bool reading = false;
        bool writing = false;
        bool removed = false;
    };

    // Called from curl's C frames, so nothing may be thrown out of them.
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData) noexcept;
    static int onTimer(CURLM* multi, long milliseconds, void* self) noexcept;

    void watch(curl_socket_t socket, int what);
    void arm(curl_socket_t socket, const std::shared_ptr<Watcher>& watcher);
    void act(curl_socket_t socket, int events);
    void serveDueNow();
    void setTimer(long milliseconds);
    void collectFinished();
    static void forget(Watcher& watcher);

    asio::any_io_executor executor_;
    CURLM* multi_;
    asio::steady_timer timer_;
    // The sockets curl asks to be watched now; a socket curl keeps in its cache is not.
    std::unordered_map<curl_socket_t, std::shared_ptr<Watcher>> watchers_;
    std::unordered_map<CURL*, Running> running_;
    bool failures_ = false;
    // Curl asked to be driven again as soon as it has returned.
    bool dueNow_ = false;
};

}
