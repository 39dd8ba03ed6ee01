/*
 * Decides how an endpoint race goes on and which error it reports, from outcomes passed in as
 * plain values. HostRaceTally is fed each ended attempt and asked for failure() once they ran out
 * without a winner. PreferenceStep::after() turns the first end of the preference race into the
 * next move, and afterOtherHosts() merges a kept rejection with the result of the second race.
 */
#include "kit/devices/EndpointRace.h"

#include "core/CancellationError.h"

namespace tovrin {

namespace {

// Finds out an error's type by rethrowing and catching it, since an exception_ptr cannot be
// inspected directly. A host, or an error of another type, gives nothing.
template <typename Error>
std::optional<Error> heldError(const RaceOutcome& outcome)
{
    const auto* error = std::get_if<std::exception_ptr>(&outcome);
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(*error);
    } catch (const Error& held) {
        return held;
    } catch (...) {
        return std::nullopt;
    }
}

}

EndpointAttempt EndpointAttempt::of(std::string host, const EndpointVerification& verification)
{
    switch (verification.kind()) {
    case EndpointVerification::Kind::verified:
        return {Kind::verified, std::move(host), std::nullopt};
    case EndpointVerification::Kind::rejected:
        return {Kind::rejected, std::move(host), verification.rejection()};
    case EndpointVerification::Kind::unavailable:
        break;
    }
    return {Kind::unavailable, std::move(host), std::nullopt};
}

std::optional<std::string> HostRaceTally::take(const EndpointAttempt& attempt)
{
    switch (attempt.kind) {
    case EndpointAttempt::Kind::verified:
        return attempt.host;
    case EndpointAttempt::Kind::rejected:
        // Trust (rank 2) followed by storage (rank 3) leaves storage; a second trust leaves the
        // first.
        held_ = held_ ? higherRanked(*held_, *attempt.rejection) : *attempt.rejection;
        break;
    case EndpointAttempt::Kind::unavailable:
        break;
    }
    return std::nullopt;
}

std::exception_ptr HostRaceTally::failure(bool cancelled) const
{
    // Cancellation comes before a held rejection, because a cancelled race may not have heard
    // every host.
    if (cancelled)
        return std::make_exception_ptr(CancellationError());
    if (held_)
        return std::make_exception_ptr(*held_);
    return std::make_exception_ptr(EndpointResolutionError::unavailable());
}

const EndpointRejection& higherRanked(const EndpointRejection& held, const EndpointRejection& later)
{
    return later.rank() > held.rank() ? later : held;
}

PreferenceStep PreferenceStep::after(const RaceOutcome& firstToEnd)
{
    if (std::holds_alternative<std::string>(firstToEnd))
        return {Next::finish, firstToEnd, std::nullopt};
    if (heldError<PreferenceWindowExpired>(firstToEnd))
        return {Next::raceAllHosts, {}, std::nullopt};
    if (auto rejection = heldError<EndpointRejection>(firstToEnd))
        return {Next::raceOtherHosts, {}, rejection};
    if (heldError<EndpointResolutionError>(firstToEnd))
        return {Next::raceOtherHosts, {}, std::nullopt};
    // A cancellation, or any other error, ends the whole race as it is.
    return {Next::finish, firstToEnd, std::nullopt};
}

RaceOutcome PreferenceStep::afterOtherHosts(RaceOutcome otherHosts) const
{
    if (!tailscaleRejection || std::holds_alternative<std::string>(otherHosts))
        return otherHosts;
    if (auto rejection = heldError<EndpointRejection>(otherHosts))
        return std::make_exception_ptr(higherRanked(*tailscaleRejection, *rejection));
    // With no verdict from the other hosts, the kept rejection tells the user more than a plain
    // unavailable.
    if (heldError<EndpointResolutionError>(otherHosts))
        return std::make_exception_ptr(*tailscaleRejection);
    return otherHosts;
}

}
