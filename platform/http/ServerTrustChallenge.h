#pragma once

// Internal to platform/http.
#include <memory>
#include <string>

namespace tovrin::platform::http {
class SessionDelegate;
}

namespace tovrin::platform::http::detail {

// Makes the TLS context of a new connection ask `delegate` to trust the server for `host`
// during the handshake, in place of every other certificate check. The delegate must outlive
// the context. A refusal sets `refused`, so the transfer can report it as such whatever error
// the TLS library makes of it. False when the context could not be set up.
bool installServerTrustChallenge(void* sslContext, SessionDelegate& delegate, std::string host,
                                 std::shared_ptr<bool> refused);

}
