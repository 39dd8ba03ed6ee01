#pragma once

#include "core/Asio.h"
#include "kit/api/sessions/Session.h"
#include "kit/devices/TovrindTarget.h"

#include <optional>
#include <string>

// Sign-in, renewal and sign-out, on one host of a device or on its working host. Sign-in and
// sign-out are tried on one host only; a renewal is tried once more on another host after a
// connectivity failure. All throw Tovrind::Error or CancellationError.
namespace tovrin::Tovrind {

// Signs in with a password and, when the account asks for one, a two-factor code
// (user.loginNative). The new session is not stored: that is the caller's.
asio::awaitable<Session> login(std::string host, std::string deviceId, std::string userId, std::string password,
                               std::optional<std::string> totpToken);
asio::awaitable<Session> login(Target target, std::string userId, std::string password,
                               std::optional<std::string> totpToken);

// A session of the same login whose token is valid now, renewed and stored when due.
asio::awaitable<Session> renewSession(std::string host, Session session);
asio::awaitable<Session> renewSession(Target target, Session session);

// Ends the login on the device (user.logout) with the session's own token; after a 401 once
// more with a renewed token that is not saved. The Keychain is not touched.
asio::awaitable<void> logout(std::string host, Session session);
asio::awaitable<void> logout(Target target, Session session);

}
