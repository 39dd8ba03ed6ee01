#include "kit/api/discovery/UpdateRequiredProbe.h"

#include "core/Cancellation.h"
#include "kit/api/discovery/SystemVersionProbe.h"
#include "kit/api/identification/IdentityRequests.h"
#include "kit/api/requests/Error.h"

namespace tovrin::Tovrind {

namespace {

// A device that does answer the identity procedure failed identification for another reason
// (an authority that no longer matches, a refused or timed-out HTTPS connection), which an
// update would not fix.
asio::awaitable<bool> lacksIdentityProcedure(const std::string& host)
{
    try {
        co_await fetchLocalHTTPSIdentity(host);
        co_return false;
    } catch (const Error& error) {
        co_return error.kind() == Error::Kind::server && error.status() != 0;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return false;
    }
}

}

asio::awaitable<bool> isUpdateRequired(std::string host)
{
    try {
        co_await fetchSystemVersion(host);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return false;
    }
    co_await checkCancellation();
    co_return co_await lacksIdentityProcedure(host);
}

}
