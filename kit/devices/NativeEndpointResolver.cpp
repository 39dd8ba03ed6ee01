/*
 * Resolves a device to one working host, trying in turn the remembered winner, a matching
 * resolution already running, and a new race. The race splits the candidates: with both Tailscale
 * and other hosts it goes through preferenceRace, otherwise straight to hostRace, which runs one
 * attempt per host. Errors travel between the two preference phases as RaceOutcome values, and
 * hostOrThrow throws them again at the end. winners_ and resolutionTasks_ have no lock, so
 * resolve() and the removeWinner() overloads must all run on the main loop.
 */
#include "kit/devices/NativeEndpointResolver.h"

#include "core/AsciiCase.h"
#include "core/Cancellation.h"
#include "core/TaskGroup.h"
#include "kit/devices/AddressRules.h"
#include "kit/devices/EndpointRace.h"

#include <algorithm>
#include <memory>
#include <ranges>

namespace tovrin {

namespace {

using Hosts = std::vector<std::string>;

asio::awaitable<EndpointAttempt> attempt(std::string host, std::string deviceId, EndpointVerifier verify)
{
    // A child cancelled before it begins skips verify and counts as unavailable.
    if (co_await isCancelled())
        co_return EndpointAttempt::of(std::move(host), EndpointVerification::unavailable());
    auto verification = co_await verify(host, deviceId);
    co_return EndpointAttempt::of(std::move(host), verification);
}

// Every host verified at once; the first verified host wins once the others have ended.
asio::awaitable<std::string> hostRace(Hosts hosts, std::string deviceId, EndpointVerifier verify)
{
    co_return co_await withTaskGroup<EndpointAttempt>([&](TaskGroup<EndpointAttempt>& group) -> asio::awaitable<std::string> {
        for (const auto& host : hosts)
            group.addTask(attempt(host, deviceId, verify));
        HostRaceTally tally;
        // Attempts arrive in the order they end, not in host order, so the quickest verified host
        // wins.
        while (auto ended = co_await group.next()) {
            if (auto winner = tally.take(*ended)) {
                // The group ends only once the cancelled callbacks have ended.
                group.cancelAll();
                co_return *winner;
            }
        }
        // Cancelled attempts look like unavailable hosts, so the task's own state is asked here to
        // report CancellationError instead.
        std::rethrow_exception(tally.failure(co_await isCancelled()));
    });
}

// Turns a thrown error, cancellation included, into a value that PreferenceStep can examine.
asio::awaitable<RaceOutcome> outcomeOf(asio::awaitable<std::string> race)
{
    std::exception_ptr error;
    try {
        co_return co_await std::move(race);
    } catch (...) {
        error = std::current_exception();
    }
    co_return error;
}

asio::awaitable<RaceOutcome> windowExpiry(Duration window)
{
    co_await sleepFor(window);
    co_return std::make_exception_ptr(PreferenceWindowExpired());
}

std::string hostOrThrow(RaceOutcome outcome)
{
    if (auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return std::get<std::string>(std::move(outcome));
}

// The Tailscale hosts race alone for `window`; after that, or after they all failed, the others run.
asio::awaitable<std::string> preferenceRace(Hosts tailscale, Hosts others, Hosts all, std::string deviceId, Duration window,
                                            EndpointVerifier verify)
{
    auto firstToEnd = co_await withTaskGroup<RaceOutcome>([&](TaskGroup<RaceOutcome>& group) -> asio::awaitable<RaceOutcome> {
        group.addTask(outcomeOf(hostRace(tailscale, deviceId, verify)));
        group.addTask(windowExpiry(window));
        // Two children were added, so there is a first end to dereference below. Cancelling then
        // stops the loser: the window, or the Tailscale attempts still pending.
        auto first = co_await group.next();
        group.cancelAll();
        co_return std::move(*first);
    });
    auto step = PreferenceStep::after(firstToEnd);
    switch (step.next) {
    case PreferenceStep::Next::finish:
        co_return hostOrThrow(std::move(step.result));
    // The window cut the Tailscale race short without a verdict, so its hosts run again beside the
    // others.
    case PreferenceStep::Next::raceAllHosts:
        co_return co_await hostRace(std::move(all), std::move(deviceId), std::move(verify));
    case PreferenceStep::Next::raceOtherHosts:
        break;
    }
    co_return hostOrThrow(step.afterOtherHosts(co_await outcomeOf(hostRace(std::move(others), std::move(deviceId), std::move(verify)))));
}

asio::awaitable<std::string> uncachedResolution(std::string deviceId, Hosts candidates, Duration window, EndpointVerifier verify)
{
    Hosts tailscale, others;
    for (const auto& host : candidates)
        (isTailscaleAddress(host) ? tailscale : others).push_back(host);
    // With hosts of one sort only there is nothing to prefer, so they all race at once without a
    // window.
    if (tailscale.empty() || others.empty())
        co_return co_await hostRace(std::move(candidates), std::move(deviceId), std::move(verify));
    co_return co_await preferenceRace(std::move(tailscale), std::move(others), std::move(candidates), std::move(deviceId), window,
                                      std::move(verify));
}

bool containsIgnoringCase(const Hosts& hosts, std::string_view host)
{
    return std::ranges::any_of(hosts, [&](const std::string& candidate) { return equalsIgnoringAsciiCase(candidate, host); });
}

}

NativeEndpointResolver::NativeEndpointResolver(Duration tailscalePreferenceWindow)
    : tailscalePreferenceWindow_(tailscalePreferenceWindow)
{
}

NativeEndpointResolver& NativeEndpointResolver::shared()
{
    // Never destroyed: a resolution still running at exit belongs to the main loop, which is
    // gone by the time static objects are destroyed.
    static NativeEndpointResolver& resolver = *std::make_unique<NativeEndpointResolver>().release();
    return resolver;
}

asio::awaitable<std::string> NativeEndpointResolver::resolve(Tovrind::Target target, std::optional<std::string> excluding,
                                                             EndpointVerifier verify)
{
    co_await checkCancellation();
    Hosts candidates = target.hosts;
    // Removed before the winner lookup, so an excluded host is not returned from memory either.
    if (excluding)
        std::erase_if(candidates, [&](const std::string& host) { return equalsIgnoringAsciiCase(host, *excluding); });
    if (candidates.empty())
        throw EndpointResolutionError::unavailable();

    // A remembered winner answers without any traffic, as long as it is still a candidate.
    if (auto winner = winners_.find(target.deviceId); winner != winners_.end() && containsIgnoringCase(candidates, winner->second))
        co_return winner->second;

    // Hosts Beta and alpha give the same key as alpha and BETA: alpha, beta. The race itself keeps
    // the spelling and order of the caller that starts it.
    ResolutionKey key{target.deviceId, {}};
    std::ranges::transform(candidates, std::back_inserter(key.hosts), [](const std::string& host) { return asciiLowercased(host); });
    std::ranges::sort(key.hosts);

    // A retry that left a host out wants a race without that host, so it never joins one.
    const bool shared = !excluding;
    if (auto running = resolutionTasks_.find(key); shared && running != resolutionTasks_.end()) {
        // A copy, because the starting caller erases the map entry when the task ends. The
        // joiner's own verify goes unused: the hosts are checked with the starter's.
        Task<std::string> joined = running->second;
        std::string host = co_await joined.value();
        co_await checkCancellation();
        co_return host;
    }

    // The resolution is independent of this caller: others may join it, so a cancelled caller
    // must not stop it, and waits for it to end.
    Task<std::string> resolution(co_await asio::this_coro::executor, [deviceId = target.deviceId, candidates, window = tailscalePreferenceWindow_, verify]() {
        return uncachedResolution(deviceId, candidates, window, verify);
    });
    if (shared)
        resolutionTasks_.emplace(key, resolution);
    std::string host;
    try {
        host = co_await resolution.value();
    } catch (...) {
        // Dropped on failure too; otherwise later callers would join the ended task and get its
        // old error.
        if (shared)
            endResolution(key, resolution);
        throw;
    }
    if (shared)
        endResolution(key, resolution);
    co_await checkCancellation();
    // Reached only by a caller that was not cancelled. After a retry with excluding, this replaces
    // the old winner, which may be the excluded host.
    winners_[target.deviceId] = host;
    co_return host;
}

// Erases the entry only while it still holds this very task, so another one stored under the same
// key survives.
void NativeEndpointResolver::endResolution(const ResolutionKey& key, const Task<std::string>& task)
{
    if (auto stored = resolutionTasks_.find(key); stored != resolutionTasks_.end() && stored->second.sameTask(task))
        resolutionTasks_.erase(stored);
}

void NativeEndpointResolver::removeWinner(const std::string& deviceId)
{
    winners_.erase(deviceId);
}

// Leaves a different winner alone: with beta remembered, a call for alpha removes nothing.
void NativeEndpointResolver::removeWinner(const std::string& deviceId, std::string_view host)
{
    if (auto winner = winners_.find(deviceId); winner != winners_.end() && equalsIgnoringAsciiCase(winner->second, host))
        winners_.erase(winner);
}

}
