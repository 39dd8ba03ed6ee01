#pragma once

#include "core/Asio.h"
#include "kit/api/sessions/Session.h"

#include <string>

namespace tovrin::Tovrind {

// Asks `host` for a new access token of the session's login (user.refreshNativeAccess, no
// bearer token, 10 s) and answers the renewed session without storing it. Throws
// Tovrind::Error, with the reply's status when the device refuses, or CancellationError.
asio::awaitable<Session> refreshAccess(std::string host, Session session);

}
