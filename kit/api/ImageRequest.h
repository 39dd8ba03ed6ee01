#pragma once

#include "kit/api/ProcedureRequest.h"

#include <cstddef>
#include <string>

// The fetch of an image file from a device over its pinned HTTPS connection.
namespace tovrin::Tovrind {

// Sends `request` through the device's pinned session, reading at most `limit` body bytes.
// Tovrind::Error and CancellationError pass unchanged (a cancelled transfer becomes
// CancellationError); an unreachable device is "Could not reach <host>" of kind connectivity;
// every other failure, a body over the limit included, is `failureMessage` of kind
// protocolFailure.
asio::awaitable<Reply> sendImageRequest(platform::http::Request request, std::string host, std::string deviceId,
                                        std::size_t limit, std::string failureMessage);

// The reply's media type, lower-cased, without parameters; empty when it names none.
std::string mimeType(const platform::http::Response& response);

}
