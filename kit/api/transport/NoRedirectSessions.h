#pragma once

#include "core/Asio.h"
#include "core/Clock.h"

#include <memory>

namespace tovrin::platform::http {
class Session;
}

// The plain sessions of the probes. Sessions never follow redirections, so a redirect reply is
// the probe's reply. Each shared one is made on first use, on the executor of that use (the
// main loop), and lives as long as the process.
namespace tovrin {

// An ephemeral session whose request and resource timeouts are both `timeout`.
std::shared_ptr<platform::http::Session> noRedirectSession(asio::any_io_executor executor, Duration timeout);

// The plain-HTTP fetch of a device's authority (10 s).
platform::http::Session& identityFetchSession(const asio::any_io_executor& executor);
// The update-required probe (2 s).
platform::http::Session& versionProbeSession(const asio::any_io_executor& executor);

namespace Tovrind {
// The plain-HTTP identity probe (request timeout 10 s, no resource timeout).
platform::http::Session& sharedSession(const asio::any_io_executor& executor);
}

namespace testing {
// A test hook: ends the shared sessions while the test's loop still runs, so that the next
// test makes them again on its own loop.
void endSharedProbeSessions();
}

}
