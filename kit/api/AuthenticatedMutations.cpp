/*
 * Wraps five remote procedures in typed functions, each of which packs its arguments into an input
 * object and moves it, with host and session, into authenticatedMutation. Two hand the decoded
 * reply to the caller; the other three wait for completion and drop the reply.
 */
#include "kit/api/AuthenticatedMutations.h"

#include "kit/api/AppSummary.h"
#include "kit/api/AuthenticatedMutation.h"
#include "kit/api/EmptyInput.h"
#include "kit/api/Envelope.h"
#include "kit/api/Share.h"

namespace tovrin::Tovrind {

asio::awaitable<PhotoBackupGrant> createPhotoBackupGrant(std::string host, Session session, std::string sourceId,
                                                         std::string suggestedName)
{
    // This is no coroutine: it passes on the inner awaitable, so the arguments have to be moved
    // out before it returns.
    return authenticatedMutation<PhotoBackupGrantInput, PhotoBackupGrant>(
        std::move(host), "photos.createBackupGrant", {std::move(sourceId), std::move(suggestedName)}, std::move(session));
}

asio::awaitable<void> revokePhotoBackupGrant(std::string host, Session session)
{
    // The bool reply is dropped, so a caller learns of a failure only through an exception.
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
    // The flag sent with the app id is fixed at true; this function cannot send false.
    co_await authenticatedMutation<HideCredentialsInput, IgnoredResult>(
        std::move(host), "apps.hideCredentialsBeforeOpen", {std::move(appId), true}, std::move(session));
}

asio::awaitable<void> addShare(std::string host, Session session, std::string path)
{
    co_await authenticatedMutation<AddShareInput, IgnoredResult>(std::move(host), "files.addShare", {std::move(path)},
                                                                 std::move(session));
}

}
