#pragma once

#include "core/Asio.h"
#include "kit/api/sessions/Session.h"

#include <optional>
#include <string>

namespace tovrin::Tovrind {

// POSTs `input` as JSON to the procedure on one host with the coordinator's valid token for the
// session's login; after a 401 renews the token and sends once more, then decodes the last
// reply as `Result`. Without a session nothing is sent. Throws Tovrind::Error or
// CancellationError. Instantiated for the input and result records of the device's mutations.
template <typename Input, typename Result>
asio::awaitable<Result> authenticatedMutation(std::string host, std::string procedure, Input input,
                                              std::optional<Session> session);

}
