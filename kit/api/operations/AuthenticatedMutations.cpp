/*
 * Offers the device's mutations in two layers. The overloads taking a host name the procedure,
 * pack the arguments into its input record and call authenticatedMutation. The overloads taking a
 * target let withResolvedEndpoint choose a host and call the first layer from a callback, so the
 * wire format is written down once for both.
 */
#include "kit/api/operations/AuthenticatedMutations.h"

#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/operations/AuthenticatedMutation.h"
#include "kit/api/records/AppSummary.h"
#include "kit/api/records/Share.h"
#include "kit/api/requests/EmptyInput.h"
#include "kit/api/requests/Envelope.h"

namespace tovrin::Tovrind {

// Not a coroutine itself: it returns the inner awaitable, which owns its arguments because
// authenticatedMutation takes them by value.
asio::awaitable<PhotoBackupGrant> createPhotoBackupGrant(std::string host, Session session, std::string sourceId,
                                                         std::string suggestedName)
{
    // The template arguments are spelled out because a braced list cannot be deduced. The values
    // fill the input record by position, so their order must follow its fields.
    return authenticatedMutation<PhotoBackupGrantInput, PhotoBackupGrant>(
        std::move(host), "photos.createBackupGrant", {std::move(sourceId), std::move(suggestedName)}, std::move(session));
}

asio::awaitable<void> revokePhotoBackupGrant(std::string host, Session session)
{
    // Awaited and not returned, because the inner call yields a bool while this function yields
    // nothing.
    co_await authenticatedMutation<EmptyInput, bool>(std::move(host), "photos.revokeBackupGrant", {}, std::move(session));
}

asio::awaitable<std::vector<PhotoBackupResourceReceipt>>
confirmedPhotoBackupResources(std::string host, Session session, std::string sourceId,
                              std::vector<PhotoBackupResourceQuery> resources)
{
    return authenticatedMutation<PhotoBackupResourceReceiptInput, std::vector<PhotoBackupResourceReceipt>>(
        std::move(host), "photos.confirmedBackupResources", {std::move(sourceId), std::move(resources)},
        std::move(session));
}

asio::awaitable<void> hideCredentialsBeforeOpen(std::string host, Session session, std::string appId)
{
    // The second field is fixed to true, so callers cannot send false through this function.
    co_await authenticatedMutation<HideCredentialsInput, IgnoredResult>(
        std::move(host), "apps.hideCredentialsBeforeOpen", {std::move(appId), true}, std::move(session));
}

asio::awaitable<void> addShare(std::string host, Session session, std::string path)
{
    // Although the result is dropped, the reply is still decoded, so a refused one throws.
    co_await authenticatedMutation<AddShareInput, IgnoredResult>(std::move(host), "files.addShare", {std::move(path)},
                                                                 std::move(session));
}

asio::awaitable<PhotoBackupGrant> createPhotoBackupGrant(Target target, Session session, std::string sourceId,
                                                         std::string suggestedName)
{
    // This function returns before the request has run, and its parameters end with it. The
    // callback therefore takes the values into its own captures; references would dangle.
    return withResolvedEndpoint(std::move(target), true,
                                [session = std::move(session), sourceId = std::move(sourceId),
                                 suggestedName = std::move(suggestedName)](std::string host) {
                                    // The captures are passed as copies and stay intact, so the
                                    // callback can run again for another host.
                                    return createPhotoBackupGrant(std::move(host), session, sourceId, suggestedName);
                                });
}

asio::awaitable<void> revokePhotoBackupGrant(Target target, Session session)
{
    return withResolvedEndpoint(std::move(target), false, [session = std::move(session)](std::string host) {
        return revokePhotoBackupGrant(std::move(host), session);
    });
}

asio::awaitable<std::vector<PhotoBackupResourceReceipt>>
confirmedPhotoBackupResources(Target target, Session session, std::string sourceId,
                              std::vector<PhotoBackupResourceQuery> resources)
{
    // An empty query is answered here without resolving a host or sending anything. This early
    // answer makes the function a coroutine, which is why it ends in co_return co_await where its
    // neighbours return the awaitable directly.
    if (resources.empty())
        co_return std::vector<PhotoBackupResourceReceipt>{};
    co_return co_await withResolvedEndpoint(
        std::move(target), false,
        [session = std::move(session), sourceId = std::move(sourceId), resources = std::move(resources)](std::string host) {
            // The list is copied for each attempt, so a second host is asked about all resources
            // again.
            return confirmedPhotoBackupResources(std::move(host), session, sourceId, resources);
        });
}

asio::awaitable<void> hideCredentialsBeforeOpen(Target target, Session session, std::string appId)
{
    return withResolvedEndpoint(std::move(target), true,
                                [session = std::move(session), appId = std::move(appId)](std::string host) {
                                    // The host is a string, so this picks the overload for a
                                    // single host and does not call itself.
                                    return hideCredentialsBeforeOpen(std::move(host), session, appId);
                                });
}

asio::awaitable<void> addShare(Target target, Session session, std::string path)
{
    return withResolvedEndpoint(std::move(target), true,
                                [session = std::move(session), path = std::move(path)](std::string host) {
                                    // The lambda is not mutable, so its captures are const here
                                    // and a std::move on them would still copy.
                                    return addShare(std::move(host), session, path);
                                });
}

}
