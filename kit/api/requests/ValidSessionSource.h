#pragma once

#include "core/Asio.h"
#include "kit/api/sessions/Session.h"

#include <memory>
#include <optional>
#include <string>

namespace tovrin::Tovrind {

// What the guarded send needs of the session coordinator: a session whose device id and access
// token are to be used now. With `force` off and no rejected token it answers a still-valid
// session (renewed when about to expire); with `force` on and the token the device rejected it
// answers a renewed one. Throws Tovrind::Error or CancellationError.
class ValidSessionSource {
public:
    virtual ~ValidSessionSource() = default;

    virtual asio::awaitable<Session> validSession(std::string host, Session session, bool force,
                                                  std::optional<std::string> rejectedAccessToken) = 0;

    // The source the guarded send asks; the session coordinator installs itself here. Without
    // one, a guarded send with a session fails before sending.
    static std::shared_ptr<ValidSessionSource> installed();
    static void install(std::shared_ptr<ValidSessionSource> source);
};

}
