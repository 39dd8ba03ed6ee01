#include "kit/api/identification/EndpointResolution.h"

#include "core/CancellationError.h"
#include "kit/api/identification/VerifyEndpoint.h"
#include "kit/api/requests/Error.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "kit/devices/NativeEndpointResolver.h"

namespace tovrin::Tovrind {

namespace {

Error::Kind kindOf(EndpointRejection::Kind kind)
{
    switch (kind) {
    case EndpointRejection::Kind::trust:
        return Error::Kind::trust;
    case EndpointRejection::Kind::storage:
        return Error::Kind::storage;
    case EndpointRejection::Kind::protocolFailure:
        break;
    }
    return Error::Kind::protocolFailure;
}

// The kind of a Tovrind::Error; nothing for a failure of another type.
std::optional<Error::Kind> errorKindOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// After an address change the remembered host may belong to another server that answers but
// fails trust; keeping it would fail every later call, so it is forgotten like an unreachable one.
bool disqualifiesHost(std::optional<Error::Kind> kind)
{
    return kind == Error::Kind::connectivity || kind == Error::Kind::trust;
}

// A late failure on an old host must not remove a newer winner, so only that host is evicted.
void evict(const Target& target, const std::string& host)
{
    NativeEndpointResolver::shared().removeWinner(target.deviceId, host);
}

}

asio::awaitable<std::string> resolvedHost(Target target)
{
    auto pinned = co_await readPinnedAuthority(target.deviceId);
    if (std::holds_alternative<Keychain::Unavailable>(pinned))
        throw Error(0, LocalHTTPSTransportError(LocalHTTPSTransportError::Case::storageUnavailable).what(),
                    Error::Kind::storage);
    if (std::holds_alternative<Keychain::Missing>(pinned))
        throw Error(0, LocalHTTPSTransportError(LocalHTTPSTransportError::Case::notEnrolled).what(), Error::Kind::trust);
    co_return co_await resolveEndpoint(std::move(target), std::nullopt);
}

asio::awaitable<void> invalidateResolvedHost(Target target)
{
    NativeEndpointResolver::shared().removeWinner(target.deviceId);
    co_return;
}

asio::awaitable<std::string> resolveEndpoint(Target target, std::optional<std::string> excluding)
{
    try {
        co_return co_await NativeEndpointResolver::shared().resolve(std::move(target), std::move(excluding), &verifyEndpoint);
    } catch (const CancellationError&) {
        throw;
    } catch (const EndpointRejection& rejection) {
        throw Error(0, rejection.message(), kindOf(rejection.kind()));
    } catch (...) {
        // The resolver's own words for its failure are not the ones the user sees.
        throw Error(0, "Could not reach this Tovrin", Error::Kind::connectivity);
    }
}

asio::awaitable<void> detail::runOnResolvedEndpoint(Target target, bool singleAttempt,
                                                    std::function<asio::awaitable<void>(std::string host)> operation)
{
    const std::string first = co_await resolvedHost(target);
    std::exception_ptr failure;
    try {
        co_await operation(first);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const auto kind = errorKindOf(failure);
    if (disqualifiesHost(kind))
        evict(target, first);
    if (singleAttempt || kind != Error::Kind::connectivity)
        std::rethrow_exception(failure);

    const std::string second = co_await resolveEndpoint(target, first);
    try {
        co_await operation(second);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (disqualifiesHost(errorKindOf(failure)))
        evict(target, second);
    std::rethrow_exception(failure);
}

}
