#pragma once

#include "core/Asio.h"
#include "platform/http/Request.h"
#include "platform/http/Response.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovrin {

// One request over HTTPS that trusts only `candidateAuthorityDER` for the request's host, on
// a session of its own, reading at most 65536 bytes. Throws
// LocalHTTPSTransportError::invalidCertificate when the request has no host or the bytes are
// not a certificate, else what boundedData() throws.
asio::awaitable<std::pair<std::string, platform::http::Response>>
dataTrustingCertificate(platform::http::Request request, std::vector<std::uint8_t> candidateAuthorityDER);

}
