/*
 * Hands the request and its size limit to the session, which is held by reference and must outlive
 * the awaited transfer.
 */
#include "kit/api/transport/BoundedData.h"

#include "platform/http/Session.h"

namespace tovrin {

asio::awaitable<std::pair<std::string, platform::http::Response>>
boundedData(platform::http::Request request, platform::http::Session& session, std::size_t limit)
{
    co_return co_await session.data(std::move(request), limit);
}

}
