#pragma once

#include "kit/api/KeychainResults.h"
#include "kit/api/Session.h"
#include "platform/security/GenericPasswordStore.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The library's secrets in the user's keychain (platform::security::systemKeychain()): the
// session of each device, the certificate authority pinned for each device, and two text items
// per device and account for photo backup. Every operation answers at once and none throws.
// Any thread may call.
namespace tovrin::Keychain {

inline constexpr std::string_view sessionService = "com.tovrin.app";
inline constexpr std::string_view localHTTPSCAService = "com.tovrin.app.local-https-ca";
inline constexpr std::string_view photoBackupSourceService = "com.tovrin.app.photo-backup-source";
inline constexpr std::string_view photoBackupGrantService = "com.tovrin.app.photo-background-upload";

// Held around every stored-session operation; not recursive. Never held together with
// localHTTPSCALock().
std::mutex& sessionLock();
// Held around every pinned-authority operation; not recursive.
std::mutex& localHTTPSCALock();

// The query of one item, without an access group.
platform::security::ItemQuery baseQuery(std::string_view service, std::string_view account);

// Stores the session under `deviceId` and caches it; false when it could not be stored.
bool setSession(const Tovrind::Session& session, std::string_view deviceId);
SessionReadResult readSession(std::string_view deviceId);
// Forgets the cached session and deletes the item, whatever the Keychain answers.
void deleteSession(std::string_view deviceId);
// readSession() for a caller that holds sessionLock().
SessionReadResult readSessionLocked(std::string_view deviceId);
// Writes `session` only while the stored (or, when the Keychain cannot be read, the cached)
// session of its device is the same login as `ifStoredMatches`.
bool saveSession(const Tovrind::Session& session, const Tovrind::Session& ifStoredMatches);
// Deletes the stored session only while it is the same login as `ifStoredMatches`.
void deleteSession(const Tovrind::Session& ifStoredMatches);

// The pinned authority's DER bytes; the caller holds localHTTPSCALock().
LocalHTTPSCAReadResult readLocalHTTPSCA(std::string_view deviceId);
// Pins `der` unless an authority is pinned already, and tells whether that one is the same.
LocalHTTPSCAAddResult addLocalHTTPSCAIfAbsent(const std::vector<std::uint8_t>& der, std::string_view deviceId);
// Pins `der` in place of whatever is pinned.
LocalHTTPSCAReplaceResult replaceLocalHTTPSCA(const std::vector<std::uint8_t>& der, std::string_view deviceId);
// Removes the pinned authority, whatever the Keychain answers.
void deleteLocalHTTPSCA(std::string_view deviceId);

bool setPhotoBackupSourceId(std::string_view id, std::string_view deviceId, std::string_view accountId);
// Found only for a stored UUID text.
PhotoBackupSourceIdReadResult readPhotoBackupSourceId(std::string_view deviceId, std::string_view accountId);
// The grant item needs the bundle's photo-backup access group: without it nothing is stored
// (false), a read answers Unavailable{errSecMissingEntitlement} and a delete does nothing.
bool setPhotoBackupGrant(std::string_view grant, std::string_view deviceId, std::string_view accountId);
PhotoBackupGrantReadResult readPhotoBackupGrant(std::string_view deviceId, std::string_view accountId);
void deletePhotoBackupGrant(std::string_view deviceId, std::string_view accountId);

}
