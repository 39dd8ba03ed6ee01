#pragma once

#include "core/Asio.h"
#include "core/Clock.h"
#include "kit/api/sessions/Session.h"
#include "platform/http/Request.h"
#include "platform/http/Response.h"
#include "platform/http/Session.h"

#include <optional>
#include <string>
#include <utility>

// Every call of a device procedure: an HTTPS request for /trpc/<procedure> on one host of the
// device, sent through the device's pinned session. Every failure becomes a Tovrind::Error,
// except cancellation, which stays CancellationError. The reply's status is the caller's to
// judge (decodeEnvelope).
namespace tovrin::Tovrind {

using Reply = std::pair<std::string, platform::http::Response>;

// Sends through the shared pool for the device, reading at most `limit` body bytes; the pool's
// own errors and refused certificates become trust (or storage) errors, everything else passes
// unchanged.
asio::awaitable<Reply> sendThroughPool(platform::http::Request request, std::string deviceId,
                                       std::size_t limit = platform::http::defaultBodyLimit);

// Sends through the pool and folds every transport failure into a Tovrind::Error: Tovrind::Error
// and CancellationError pass unchanged (a cancelled transfer becomes CancellationError); an
// unreachable device is "Could not reach <host>" of kind connectivity, whose log text (what())
// says so when a request other than a query lost its connection and may have been carried out;
// every other failure, a body over the limit included, is `failureMessage` of kind protocolFailure.
asio::awaitable<Reply> sendToDevice(platform::http::Request request, std::string host, std::string deviceId,
                                    std::size_t limit, std::string failureMessage);

// The plain send: an optional bearer token, and a JSON body sent as given.
asio::awaitable<Reply> sendRequest(std::string host, std::string procedure, std::string method, std::string deviceId,
                                   std::optional<std::string> accessToken, std::optional<std::string> body,
                                   Duration timeout);

// The guarded send: with a session it sends the coordinator's valid token and, after a 401,
// renews it and sends once more, answering that second reply whatever it is. Without a session
// it sends no token under `deviceId`; with neither it fails before sending.
asio::awaitable<Reply> sendSecureRequest(std::string host, std::string procedure, std::string method, Duration timeout,
                                         std::optional<std::string> body, std::optional<std::string> deviceId,
                                         std::optional<Session> session);

}
