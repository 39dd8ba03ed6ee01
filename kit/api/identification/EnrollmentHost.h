#pragma once

#include "kit/api/sessions/KeychainResults.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::Tovrind {

// Whether a saved device may have its authority pinned now, and at which host: nothing when an
// authority is pinned already; the first host when neither an authority nor a session is stored
// and that host is an IPv4 address outside Tailscale's range or a ".local" name. Throws
// LocalHTTPSTransportError: storageUnavailable when the Keychain cannot answer, notEnrolled
// when a session is stored without an authority, trustFailed for any other first host.
std::optional<std::string> enrollmentHost(const std::vector<std::string>& hosts, const Keychain::LocalHTTPSCAReadResult& caRead,
                                          const Keychain::SessionReadResult& sessionRead);

}
