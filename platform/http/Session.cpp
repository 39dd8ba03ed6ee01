/*
 * Turns each request into a Transfer and hands it out behind a ByteStream, with the session's
 * state in a shared core. Both bytes() and data() check for cancellation, go through start() and
 * then wait for the head. The core lists transfers only weakly, so that invalidation can reach
 * those still alive.
 */
#include "platform/http/Session.h"

#include "platform/http/SessionCore.h"
#include "platform/http/Transfer.h"

namespace tovrin::platform::http {

ByteStream::ByteStream(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
ByteStream::ByteStream(ByteStream&&) noexcept = default;
ByteStream& ByteStream::operator=(ByteStream&&) noexcept = default;

ByteStream::~ByteStream()
{
    cancel();
}

const Response& ByteStream::response() const
{
    return transfer_->response();
}

asio::awaitable<std::optional<std::string_view>> ByteStream::next()
{
    return transfer_->next();
}

void ByteStream::cancel()
{
    // A moved-from stream holds no transfer, and its destructor comes through here too. That is
    // how bytes() can return its local stream without cancelling it.
    if (transfer_)
        transfer_->fail(URLError::Code::cancelled);
}

std::shared_ptr<Session> Session::make(asio::any_io_executor executor, SessionConfiguration configuration,
                                       std::shared_ptr<SessionDelegate> delegate)
{
    auto core = std::make_shared<detail::SessionCore>(std::move(executor), std::move(configuration), std::move(delegate));
    return std::make_shared<Session>(std::move(core));
}

ByteStream Session::start(Request request, std::size_t limit)
{
    // The callers are coroutines, so this throw surfaces when their result is awaited.
    if (core_->invalidated)
        throw URLError(URLError::Code::cancelled);
    auto transfer = std::make_shared<detail::Transfer>(core_, std::move(request), limit);
    // Expired entries do not leave by themselves; without this sweep the list would grow with
    // every request.
    std::erase_if(core_->transfers, [](const auto& weak) { return weak.expired(); });
    core_->transfers.push_back(transfer);
    transfer->start();
    return ByteStream(std::move(transfer));
}

asio::awaitable<ByteStream> Session::bytes(Request request, std::size_t limit)
{
    co_await checkCancellation();
    ByteStream stream = start(std::move(request), limit);
    co_await stream.transfer_->head();
    co_return stream;
}

asio::awaitable<std::pair<std::string, Response>> Session::data(Request request, std::size_t limit)
{
    // Not through bytes(): every call of every client comes here, and each coroutine layer costs.
    co_await checkCancellation();
    // The stream lives in this frame, so an exception from either wait below cancels the transfer
    // through its destructor.
    ByteStream stream = start(std::move(request), limit);
    co_await stream.transfer_->head();
    std::string body = co_await stream.transfer_->wholeBody();
    co_return std::pair{std::move(body), stream.transfer_->takeResponse()};
}

void Session::invalidateAndCancel()
{
    // Set before the loop: a request started while transfers fail is refused in start() before it
    // can change the list being walked.
    core_->invalidated = true;
    for (const auto& weak : core_->transfers)
        if (auto transfer = weak.lock())
            transfer->fail(URLError::Code::cancelled);
    core_->transfers.clear();
}

void Session::finishTasksAndInvalidate()
{
    core_->invalidated = true;
}

}
