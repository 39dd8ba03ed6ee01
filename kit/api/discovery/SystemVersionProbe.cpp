/*
 * Sends one short, size-limited version request and checks that the answer comes from a device of
 * this kind. Success is simply returning; every other outcome is an exception, so callers need no
 * result value.
 */
#include "kit/api/discovery/SystemVersionProbe.h"

#include "kit/api/records/SystemVersion.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/transport/BoundedData.h"
#include "kit/api/transport/DeviceURL.h"
#include "kit/api/transport/NoRedirectSessions.h"

namespace tovrin::Tovrind {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t versionBodyLimit = 16384;
constexpr std::size_t longestVersion = 64;

bool isDeviceOfThisKind(const SystemVersion& answer)
{
    // The prefix includes its trailing space, so "tovrinOSX 1" fails. The version length counts
    // bytes, not characters.
    return answer.name.starts_with("tovrinOS ") && !answer.version.empty() && answer.version.size() <= longestVersion;
}

}

asio::awaitable<void> fetchSystemVersion(std::string host)
{
    auto url = deviceURL("http://", host, "/trpc/system.version");
    // Status 0 marks a failure before any response arrived.
    if (!url)
        throw Error(0, "Invalid host: " + host, Error::Kind::server);
    platform::http::Request request(std::move(*url));
    request.timeoutInterval = 2s;
    request.setValue("no-store", "Cache-Control");
    auto& session = versionProbeSession(co_await asio::this_coro::executor);
    auto [body, response] = co_await boundedData(std::move(request), session, versionBodyLimit);
    auto answer = decodeEnvelope<SystemVersion>(body, response.statusCode, "system.version");
    if (!isDeviceOfThisKind(answer))
        throw Error(response.statusCode, "system.version: not a tovrinOS response", Error::Kind::server);
}

}
