#pragma once

#include "core/Asio.h"
#include "kit/devices/TovrindTarget.h"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// How an operation on a known device finds the host to send to: the working host chosen by the
// shared NativeEndpointResolver, and one more try on another host when that one turns out to
// be unreachable. Every failure is a Tovrind::Error, or CancellationError.
namespace tovrin::Tovrind {

// The device's working host, once its pinned authority is known to be readable (else a storage
// error) and present (else a trust error); no host is contacted before.
asio::awaitable<std::string> resolvedHost(Target target);

// Forgets the device's working host (only `target.deviceId` counts); a resolution under way
// still records its winner.
asio::awaitable<void> invalidateResolvedHost(Target target);

// The working host without the authority check, leaving out `excluding`. No usable host gives
// a connectivity error "Could not reach this Tovrin"; hosts refused for trust, storage or
// protocol reasons give that kind with the refusal's message.
asio::awaitable<std::string> resolveEndpoint(Target target, std::optional<std::string> excluding);

namespace detail {
asio::awaitable<void> runOnResolvedEndpoint(Target target, bool singleAttempt,
                                            std::function<asio::awaitable<void>(std::string host)> operation);
}

// Runs `operation` (host -> awaitable<T>) on the working host. After a connectivity error that
// host is evicted and, unless `singleAttempt`, the operation runs once more on another host of
// the device. A trust error evicts the host too, so the next call races the hosts again, but
// reaches the caller unchanged without a retry; every other failure keeps the working host.
template <typename Operation>
auto withResolvedEndpoint(Target target, bool singleAttempt, Operation operation)
    -> asio::awaitable<typename std::invoke_result_t<Operation&, std::string>::value_type>
{
    using T = typename std::invoke_result_t<Operation&, std::string>::value_type;
    if constexpr (std::is_void_v<T>) {
        co_await detail::runOnResolvedEndpoint(std::move(target), singleAttempt, std::move(operation));
    } else {
        std::optional<T> result;
        co_await detail::runOnResolvedEndpoint(std::move(target), singleAttempt,
                                               [&](std::string host) -> asio::awaitable<void> {
                                                   result.emplace(co_await operation(std::move(host)));
                                               });
        co_return std::move(*result);
    }
}

}
