/*
 * Encodes an input record as JSON, posts it through sendSecureRequest and decodes the reply as the
 * wanted record. Token handling and the repeated send are left to that function. The template body
 * is visible only here, so callers depend on the explicit instantiations at the end.
 */
#include "kit/api/operations/AuthenticatedMutation.h"

#include "kit/api/records/AppSummary.h"
#include "kit/api/records/PhotoBackupGrant.h"
#include "kit/api/records/PhotoBackupResourceReceipt.h"
#include "kit/api/records/Share.h"
#include "kit/api/requests/EmptyInput.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/requests/ProcedureRequest.h"
#include "kit/api/sessions/SessionCoordinator.h"

#include <vector>

namespace tovrin::Tovrind {

template <typename Input, typename Result>
asio::awaitable<Result> authenticatedMutation(std::string host, std::string procedure, Input input,
                                              std::optional<Session> session)
{
    // Encoding to text comes first, so the request no longer depends on the input's type.
    std::string body = json::encode(input).dump();
    SessionCoordinator::shared();
    // Without a session and without a device id the guarded send refuses before sending.
    auto [reply, response] = co_await sendSecureRequest(std::move(host), procedure, "POST", std::chrono::seconds(10),
                                                        std::move(body), std::nullopt, std::move(session));
    // procedure was passed on above without a move because the decoder still needs the name here.
    co_return decodeEnvelope<Result>(reply, response.statusCode, procedure);
}

// Each pairing of input and result that a caller uses needs a line here; without it the caller
// compiles but fails to link. Both template arguments are deduced from the signature, Result from
// the return type.
template asio::awaitable<PhotoBackupGrant> authenticatedMutation(std::string, std::string, PhotoBackupGrantInput,
                                                                 std::optional<Session>);
template asio::awaitable<bool> authenticatedMutation(std::string, std::string, EmptyInput, std::optional<Session>);
template asio::awaitable<std::vector<PhotoBackupResourceReceipt>>
authenticatedMutation(std::string, std::string, PhotoBackupResourceReceiptInput, std::optional<Session>);
// This and the next line share a result type and differ only in their input record.
template asio::awaitable<IgnoredResult> authenticatedMutation(std::string, std::string, HideCredentialsInput,
                                                              std::optional<Session>);
template asio::awaitable<IgnoredResult> authenticatedMutation(std::string, std::string, AddShareInput,
                                                              std::optional<Session>);

}
