/*
 * Builds the probes' sessions, which differ only in their timeouts. noRedirectSession() makes a
 * new one per call and the caller owns it. The other three getters each pass their own slot to
 * madeOnFirstUse(), which fills it once and then returns the same session.
 * endSharedProbeSessions() empties the slots, so the next call starts over.
 */
#include "kit/api/transport/NoRedirectSessions.h"

#include "platform/http/Session.h"

namespace tovrin {

namespace {

using namespace std::chrono_literals;
using platform::http::Session;

// The shared sessions, made on first use. Never destroyed: the main loop that their sockets
// belong to is gone when statics are.
struct ProbeSessions {
    std::shared_ptr<Session> identityFetch;
    std::shared_ptr<Session> versionProbe;
    std::shared_ptr<Session> plain;
};

ProbeSessions& probeSessions()
{
    static ProbeSessions& sessions = *std::make_unique<ProbeSessions>().release();
    return sessions;
}

// Executor and configuration count only while the slot is empty; later calls get the existing
// session whatever they pass. The check takes no lock, so calls must not run concurrently.
Session& madeOnFirstUse(std::shared_ptr<Session>& slot, const asio::any_io_executor& executor,
                        platform::http::SessionConfiguration configuration)
{
    if (!slot)
        slot = Session::make(executor, configuration);
    return *slot;
}

}

std::shared_ptr<Session> noRedirectSession(asio::any_io_executor executor, Duration timeout)
{
    return Session::make(std::move(executor), {.timeoutIntervalForRequest = timeout, .timeoutIntervalForResource = timeout});
}

Session& identityFetchSession(const asio::any_io_executor& executor)
{
    return madeOnFirstUse(probeSessions().identityFetch, executor,
                          {.timeoutIntervalForRequest = 10s, .timeoutIntervalForResource = 10s});
}

Session& versionProbeSession(const asio::any_io_executor& executor)
{
    return madeOnFirstUse(probeSessions().versionProbe, executor,
                          {.timeoutIntervalForRequest = 2s, .timeoutIntervalForResource = 2s});
}

Session& Tovrind::sharedSession(const asio::any_io_executor& executor)
{
    return madeOnFirstUse(probeSessions().plain, executor, {.timeoutIntervalForRequest = 10s});
}

void testing::endSharedProbeSessions()
{
    // Empty slots are skipped. The reset drops the slot's ownership, so a Session& obtained
    // earlier must not be used afterwards.
    for (auto* slot : {&probeSessions().identityFetch, &probeSessions().versionProbe, &probeSessions().plain}) {
        if (*slot)
            (*slot)->invalidateAndCancel();
        slot->reset();
    }
}

}
