#pragma once

#include "core/AsyncLock.h"
#include "kit/api/sessions/KeychainResults.h"
#include "kit/api/sessions/Session.h"
#include "platform/security/GenericPasswordStore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The library's secrets in the user's keychain (platform::security::systemKeychain()): the
// session of each device, the certificate authority pinned for each device, and two text items
// per device and account for photo backup. Every operation is a coroutine that waits for the
// keychain without blocking its thread. A cancelled caller stops waiting at once with
// CancellationError, the keychain calls it made going on to their end (a keyring that hangs must
// not hold up a quit); nothing else throws. Coroutines of any executor may call.
namespace tovrin::Keychain {

inline constexpr std::string_view sessionService = "com.tovrin.app";
inline constexpr std::string_view localHTTPSCAService = "com.tovrin.app.local-https-ca";
inline constexpr std::string_view photoBackupSourceService = "com.tovrin.app.photo-backup-source";
inline constexpr std::string_view photoBackupGrantService = "com.tovrin.app.photo-background-upload";

// Held around every stored-session operation, across its keychain calls, so that another caller
// waits its turn; not recursive. Never held together with localHTTPSCALock().
AsyncLock& sessionLock();
// Held around every pinned-authority operation in the same way; not recursive.
AsyncLock& localHTTPSCALock();

// The query of one item, without an access group.
platform::security::ItemQuery baseQuery(std::string_view service, std::string_view account);

// Stores the session under `deviceId` and caches it; false when it could not be stored.
asio::awaitable<bool> setSession(Tovrind::Session session, std::string deviceId);
asio::awaitable<SessionReadResult> readSession(std::string deviceId);
// Forgets the cached session and deletes the item, whatever the Keychain answers.
asio::awaitable<void> deleteSession(std::string deviceId);
// readSession() for a caller that holds sessionLock().
asio::awaitable<SessionReadResult> readSessionLocked(std::string deviceId);
// Writes `session` only while the stored (or, when the Keychain cannot be read, the cached)
// session of its device is the same login as `ifStoredMatches`.
asio::awaitable<bool> saveSession(Tovrind::Session session, Tovrind::Session ifStoredMatches);
// Deletes the stored session only while it is the same login as `ifStoredMatches`.
asio::awaitable<void> deleteSession(Tovrind::Session ifStoredMatches);

// The pinned authority's DER bytes; the caller holds localHTTPSCALock().
asio::awaitable<LocalHTTPSCAReadResult> readLocalHTTPSCA(std::string deviceId);
// Pins `der` unless an authority is pinned already, and tells whether that one is the same.
asio::awaitable<LocalHTTPSCAAddResult> addLocalHTTPSCAIfAbsent(std::vector<std::uint8_t> der, std::string deviceId);
// Pins `der` in place of whatever is pinned.
asio::awaitable<LocalHTTPSCAReplaceResult> replaceLocalHTTPSCA(std::vector<std::uint8_t> der, std::string deviceId);
// Removes the pinned authority, whatever the Keychain answers.
asio::awaitable<void> deleteLocalHTTPSCA(std::string deviceId);

asio::awaitable<bool> setPhotoBackupSourceId(std::string id, std::string deviceId, std::string accountId);
// Found only for a stored UUID text.
asio::awaitable<PhotoBackupSourceIdReadResult> readPhotoBackupSourceId(std::string deviceId, std::string accountId);
// The grant item needs the bundle's photo-backup access group: without it nothing is stored
// (false), a read answers Unavailable{errSecMissingEntitlement} and a delete does nothing.
asio::awaitable<bool> setPhotoBackupGrant(std::string grant, std::string deviceId, std::string accountId);
asio::awaitable<PhotoBackupGrantReadResult> readPhotoBackupGrant(std::string deviceId, std::string accountId);
asio::awaitable<void> deletePhotoBackupGrant(std::string deviceId, std::string accountId);

}
