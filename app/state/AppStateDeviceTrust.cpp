#include "app/state/AppState.h"

#include "app/state/IdentifySavedDevice.h"
#include "app/state/OrchestrationErrors.h"
#include "kit/api/identification/DeviceIdentification.h"
#include "kit/api/identification/LocalHTTPSEnrollment.h"

#include <algorithm>

namespace tovrin {

namespace {

bool isUnidentified(const AppState& state, const std::string& deviceId)
{
    return std::ranges::none_of(state.identifiedCandidates(),
                                [&](const IdentifiedDevice& device) { return device.id() == deviceId; });
}

}

asio::awaitable<void> AppState::ensureDeviceTrust(std::string deviceId)
{
    auto self = shared_from_this();
    if (const auto found = config->savedDevices().find(deviceId); found != config->savedDevices().end()) {
        const SavedDevice saved = found->second;
        if (!co_await Tovrind::prepareSavedDeviceForSignIn(Tovrind::Target(saved.id, saved.connectionHosts())))
            co_return;
        // The authority was pinned just now: the device must show it is the one that was saved.
        const auto identified = co_await identifySavedDevice(saved);
        if (!identified)
            throw DeviceIdentityUnavailableError();
        recordProbe(deviceId, identified->host, identified->identity);
        co_return;
    }

    if (explicitlyClaimedDeviceIds->contains(deviceId))
        co_return;
    const auto candidates = identifiedCandidates();
    const auto candidate = std::ranges::find(candidates, deviceId, &IdentifiedDevice::id);
    if (candidate == candidates.end())
        throw DeviceIdentityUnavailableError();
    auto claimed = *candidate;
    // Identified while it was saved, the device proved itself through the authority pinned then
    // and offered none of its own; forgotten since, it is asked for the one to claim.
    if (!claimed.candidateCACertificate()) {
        const auto offered = co_await Tovrind::identifyCandidate(
            Candidate{.host = claimed.host(), .addresses = {}, .name = claimed.name(), .id = deviceId, .model = std::nullopt,
                      .onboarded = std::nullopt},
            {}, std::nullopt, true);
        if (!offered || offered->id() != deviceId)
            throw DeviceIdentityUnavailableError();
        claimed = *offered;
    }
    co_await Tovrind::claimLocalHTTPSIdentity(claimed);
    // Left while the claim ran (the user closed its page): nobody would drop the authority later.
    if (isUnidentified(*this, deviceId)) {
        co_await Tovrind::forgetLocalHTTPSIdentity(deviceId);
        throw DeviceIdentityUnavailableError();
    }
    explicitlyClaimedDeviceIds.mutate([&](auto& ids) { ids.insert(deviceId); });
}

}
