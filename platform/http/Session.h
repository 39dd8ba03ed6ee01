#pragma once

#include "core/Asio.h"
#include "platform/http/Request.h"
#include "platform/http/Response.h"
#include "platform/http/SessionConfiguration.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovrin::platform::http {

class SessionDelegate;

namespace detail {
struct SessionCore;
class Transfer;
}

// Bodies are read through a limit; this one applies when the caller names none.
inline constexpr std::size_t defaultBodyLimit = 16 * 1024 * 1024;

// At most about this much of a body waits in memory for its reader (a piece may pass it by
// one read of curl's); the rest waits in the socket, so a reader slower than the network, such
// as a disk, holds the sender back instead of the whole body piling up.
inline constexpr std::size_t heldBodyLimit = 1 << 20;

// The body of one reply as it arrives. Destroying the stream cancels a transfer still running.
class ByteStream {
public:
    explicit ByteStream(std::shared_ptr<detail::Transfer> transfer);
    ByteStream(ByteStream&&) noexcept;
    ByteStream& operator=(ByteStream&&) noexcept;
    ~ByteStream();

    const Response& response() const;
    // The next piece of the body: all that has arrived since the last call, valid until the next
    // one; nothing at its end. Throws URLError, or CancellationError when the waiting task is
    // cancelled (which cancels the transfer).
    asio::awaitable<std::optional<std::string_view>> next();
    void cancel();

private:
    friend class Session;

    std::shared_ptr<detail::Transfer> transfer_;
};

// A set of transfers that share a configuration, a delegate and their connections: a connection
// (and its TLS session) is reused only by transfers of the same session. Use it from one
// executor, the one it was made with.
class Session {
public:
    static std::shared_ptr<Session> make(asio::any_io_executor executor, SessionConfiguration configuration,
                                         std::shared_ptr<SessionDelegate> delegate = nullptr);
    // Made by make().
    explicit Session(std::shared_ptr<detail::SessionCore> core) : core_(std::move(core)) {}

    // The whole reply body and the reply. A body longer than `limit`, or announced so, fails
    // with dataLengthExceedsMaximum. Throws URLError or CancellationError.
    asio::awaitable<std::pair<std::string, Response>> data(Request request, std::size_t limit = defaultBodyLimit);

    // Waits for the reply's head, then gives its body as a stream, with the same limit rule.
    asio::awaitable<ByteStream> bytes(Request request, std::size_t limit = defaultBodyLimit);

    // Cancels every running transfer (each fails with cancelled) and refuses new ones.
    void invalidateAndCancel();
    // Lets running transfers finish and refuses new ones.
    void finishTasksAndInvalidate();

private:
    // Starts the request's transfer; the caller waits for its head.
    ByteStream start(Request request, std::size_t limit);

    std::shared_ptr<detail::SessionCore> core_;
};

}
