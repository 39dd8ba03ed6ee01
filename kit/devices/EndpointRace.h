#pragma once

#include "kit/devices/EndpointVerification.h"

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace tovrin {

// The decisions of an endpoint race, over plain values; the resolver awaits, these decide.

// How one host ended in a race.
struct EndpointAttempt {
    enum class Kind { verified, rejected, unavailable };

    static EndpointAttempt of(std::string host, const EndpointVerification& verification);

    Kind kind;
    std::string host;
    std::optional<EndpointRejection> rejection;
};

// What a host race holds while its children end, one outcome at a time in the order they end.
class HostRaceTally {
public:
    // The winning host when `attempt` verified; a rejection is kept when it outranks the held one.
    std::optional<std::string> take(const EndpointAttempt& attempt);

    // The race's error once every child ended without a verified host.
    std::exception_ptr failure(bool cancelled) const;

private:
    std::optional<EndpointRejection> held_;
};

// The rejection that stands when `later` competes with `held`: the earlier one on equal rank.
const EndpointRejection& higherRanked(const EndpointRejection& held, const EndpointRejection& later);

// The Tailscale head start ended before any Tailscale host was verified.
class PreferenceWindowExpired : public std::exception {
public:
    const char* what() const noexcept override { return "The Tailscale preference window expired."; }
};

// A race's result: the winning host, or the error it ended with.
using RaceOutcome = std::variant<std::string, std::exception_ptr>;

// What follows the first end in the preference race: the race of the Tailscale hosts with a
// host or an error, or the window with PreferenceWindowExpired (or a cancellation).
struct PreferenceStep {
    enum class Next { finish, raceAllHosts, raceOtherHosts };

    static PreferenceStep after(const RaceOutcome& firstToEnd);

    Next next;
    // The result when `next` is finish.
    RaceOutcome result;
    // The Tailscale hosts' rejection that still competes with the other hosts.
    std::optional<EndpointRejection> tailscaleRejection;

    // The result of the whole race once the other hosts' race (raceOtherHosts) has ended.
    RaceOutcome afterOtherHosts(RaceOutcome otherHosts) const;
};

}
