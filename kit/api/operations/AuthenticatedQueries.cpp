/*
 * Turns each signed-in query into one GET and a typed answer. The host forms name a procedure and
 * a result type and hand both to query, the one coroutine here, which sends the request and
 * decodes the envelope. The target forms go through onWorkingHost, which has a host resolved and
 * then calls the matching host form, so sending and decoding are written once. The public
 * functions are plain functions that return an awaitable, so a host form sends nothing until its
 * result is awaited.
 */
#include "kit/api/operations/AuthenticatedQueries.h"

#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/requests/ProcedureRequest.h"
#include "kit/api/sessions/SessionCoordinator.h"

namespace tovrin::Tovrind {

namespace {

// Parameters are taken by value because the coroutine body starts only when awaited, when a
// caller's temporaries may be gone. T appears only in the return type, so callers must name it.
template <typename T>
asio::awaitable<T> query(std::string host, Session session, std::string procedure)
{
    SessionCoordinator::shared();
    // host and session are moved into the request, but procedure is passed unmoved because
    // decodeEnvelope still needs it after the await.
    auto [body, response] = co_await sendSecureRequest(std::move(host), procedure, "GET", std::chrono::seconds(10),
                                                       std::nullopt, std::nullopt, std::move(session));
    // The status is not checked here; decodeEnvelope receives it together with the body.
    co_return decodeEnvelope<T>(body, response.statusCode, procedure);
}

// The pointer type of hostForm selects the overload: with T named, &user can only mean the form
// that takes a std::string, not the one that takes a Target.
template <typename T>
asio::awaitable<T> onWorkingHost(Target target, Session session, asio::awaitable<T> (*hostForm)(std::string, Session))
{
    // The callback can run again for another host, so it passes a copy of the captured session and
    // keeps its own for the next call.
    return withResolvedEndpoint(std::move(target), false, [session = std::move(session), hostForm](std::string host) {
        return hostForm(std::move(host), session);
    });
}

}

asio::awaitable<UserInfo> user(std::string host, Session session)
{
    return query<UserInfo>(std::move(host), std::move(session), "user.get");
}

asio::awaitable<std::vector<std::string>> ipAddresses(std::string host, Session session)
{
    return query<std::vector<std::string>>(std::move(host), std::move(session), "system.getIpAddresses");
}

asio::awaitable<std::optional<std::string>> tailscaleBrowserHostname(std::string host, Session session)
{
    return query<std::optional<std::string>>(std::move(host), std::move(session), "system.getTailscaleBrowserHostname");
}

asio::awaitable<DiskUsage> diskUsage(std::string host, Session session)
{
    return query<DiskUsage>(std::move(host), std::move(session), "system.diskUsage");
}

asio::awaitable<std::vector<std::string>> favorites(std::string host, Session session)
{
    return query<std::vector<std::string>>(std::move(host), std::move(session), "files.favorites");
}

asio::awaitable<std::vector<Share>> shares(std::string host, Session session)
{
    return query<std::vector<Share>>(std::move(host), std::move(session), "files.shares");
}

asio::awaitable<std::string> sharePassword(std::string host, Session session)
{
    return query<std::string>(std::move(host), std::move(session), "files.sharePassword");
}

asio::awaitable<std::vector<AppSummary>> apps(std::string host, Session session)
{
    return query<std::vector<AppSummary>>(std::move(host), std::move(session), "apps.list");
}

asio::awaitable<std::vector<AppUpdate>> appUpdates(std::string host, Session session)
{
    return query<std::vector<AppUpdate>>(std::move(host), std::move(session), "apps.updates");
}

asio::awaitable<UserInfo> user(Target target, Session session)
{
    return onWorkingHost<UserInfo>(std::move(target), std::move(session), &user);
}

asio::awaitable<std::vector<std::string>> ipAddresses(Target target, Session session)
{
    return onWorkingHost<std::vector<std::string>>(std::move(target), std::move(session), &ipAddresses);
}

asio::awaitable<std::optional<std::string>> tailscaleBrowserHostname(Target target, Session session)
{
    return onWorkingHost<std::optional<std::string>>(std::move(target), std::move(session), &tailscaleBrowserHostname);
}

asio::awaitable<DiskUsage> diskUsage(Target target, Session session)
{
    return onWorkingHost<DiskUsage>(std::move(target), std::move(session), &diskUsage);
}

asio::awaitable<std::vector<std::string>> favorites(Target target, Session session)
{
    return onWorkingHost<std::vector<std::string>>(std::move(target), std::move(session), &favorites);
}

asio::awaitable<std::vector<Share>> shares(Target target, Session session)
{
    return onWorkingHost<std::vector<Share>>(std::move(target), std::move(session), &shares);
}

asio::awaitable<std::string> sharePassword(Target target, Session session)
{
    return onWorkingHost<std::string>(std::move(target), std::move(session), &sharePassword);
}

asio::awaitable<std::vector<AppSummary>> apps(Target target, Session session)
{
    return onWorkingHost<std::vector<AppSummary>>(std::move(target), std::move(session), &apps);
}

asio::awaitable<std::vector<AppUpdate>> appUpdates(Target target, Session session)
{
    return onWorkingHost<std::vector<AppUpdate>>(std::move(target), std::move(session), &appUpdates);
}

}
