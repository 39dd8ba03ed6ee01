/*
 * Builds HTTP sessions with set time limits and hands out three that last as long as the process.
 * Each of the three is a function-local static made on the first call, so it keeps that call's
 * executor and ignores the executor passed later.
 */
#include "kit/api/NoRedirectSessions.h"

#include "platform/http/Session.h"

namespace tovrin {

namespace {

using namespace std::chrono_literals;
using platform::http::Session;

// Never destroyed: the main loop that its sockets belong to is gone when statics are.
Session& keptForever(std::shared_ptr<Session> session)
{
    // Releasing the heap-held shared_ptr keeps its reference count above zero, so the returned
    // reference stays valid.
    return **std::make_unique<std::shared_ptr<Session>>(std::move(session)).release();
}

}

std::shared_ptr<Session> noRedirectSession(asio::any_io_executor executor, Duration timeout)
{
    return Session::make(std::move(executor), {.timeoutIntervalForRequest = timeout, .timeoutIntervalForResource = timeout});
}

Session& identityFetchSession(const asio::any_io_executor& executor)
{
    static Session& session = keptForever(noRedirectSession(executor, 10s));
    return session;
}

Session& versionProbeSession(const asio::any_io_executor& executor)
{
    static Session& session = keptForever(noRedirectSession(executor, 2s));
    return session;
}

Session& Tovrind::sharedSession(const asio::any_io_executor& executor)
{
    static Session& session = keptForever(Session::make(executor, {.timeoutIntervalForRequest = 10s}));
    return session;
}

}
