#pragma once

#include "core/Asio.h"
#include "kit/api/records/PhotoBackupGrant.h"
#include "kit/api/records/PhotoBackupResourceReceipt.h"
#include "kit/api/sessions/Session.h"
#include "kit/devices/TovrindTarget.h"

#include <string>
#include <vector>

// The device's mutations that need a signed-in account, on one host or on the device's working
// host. Each sends the coordinator's token for the session's login and renews it once after a
// 401. Through a target, creating a grant, hiding credentials and adding a share run on one host
// only (a resend could repeat them); the others run once more on another host after a
// connectivity failure. All throw Tovrind::Error or CancellationError.
namespace tovrin::Tovrind {

// A grant for backing photos up to the source (photos.createBackupGrant).
asio::awaitable<PhotoBackupGrant> createPhotoBackupGrant(std::string host, Session session, std::string sourceId,
                                                         std::string suggestedName);
asio::awaitable<PhotoBackupGrant> createPhotoBackupGrant(Target target, Session session, std::string sourceId,
                                                         std::string suggestedName);
// Ends the login's photo-backup grant (photos.revokeBackupGrant).
asio::awaitable<void> revokePhotoBackupGrant(std::string host, Session session);
asio::awaitable<void> revokePhotoBackupGrant(Target target, Session session);
// How much of each resource the device holds (photos.confirmedBackupResources). The host form
// asks the device even for an empty list; the target form answers an empty list at once.
asio::awaitable<std::vector<PhotoBackupResourceReceipt>>
confirmedPhotoBackupResources(std::string host, Session session, std::string sourceId,
                              std::vector<PhotoBackupResourceQuery> resources);
asio::awaitable<std::vector<PhotoBackupResourceReceipt>>
confirmedPhotoBackupResources(Target target, Session session, std::string sourceId,
                              std::vector<PhotoBackupResourceQuery> resources);
// Asks the device to hide an application's default credentials (apps.hideCredentialsBeforeOpen).
asio::awaitable<void> hideCredentialsBeforeOpen(std::string host, Session session, std::string appId);
asio::awaitable<void> hideCredentialsBeforeOpen(Target target, Session session, std::string appId);
// Shares a folder of the device over SMB (files.addShare).
asio::awaitable<void> addShare(std::string host, Session session, std::string path);
asio::awaitable<void> addShare(Target target, Session session, std::string path);

}
