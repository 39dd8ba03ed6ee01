/*
 * Builds an AppState for a benchmark and takes it down again. The constructor has a simulated
 * device serve the default host names, start() loads the configuration, adds the given devices and
 * makes the state, and the destructor shuts it down on the same loop. `state` is null until
 * start() has run.
 */
#include "bench/app/state/BenchState.h"

#include "kit/api/discovery/DefaultHostScan.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/bundle/Bundle.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/support/FakeDNSService.h"
#include "tests/support/RunLoop.h"

namespace tovrin::bench {

BenchState::BenchState()
{
    for (auto name : Tovrind::defaultHostNames)
        defaultHosts.serveAs(std::string(name));
}

BenchState::~BenchState()
{
    // Null if start() was never called or the caller has already shut the state down and reset it,
    // as the crowded discovery benchmark does.
    if (state) {
        testing::runToEnd(loop, state->shutdown());
        state.reset();
    }
    // Lets handlers left on the loop finish before the probe sessions and loopback routes are
    // taken away.
    testing::runUntilIdle(loop);
    testing::endSharedProbeSessions();
    platform::http::testing::removeLoopbackRoutes();
}

void BenchState::start(bool systemDNSService, const std::vector<SavedDevice>& saved)
{
    state = make(loop, systemDNSService, saved);
}

std::shared_ptr<AppState> BenchState::make(asio::io_context& on, bool systemDNSService,
                                           const std::vector<SavedDevice>& saved) const
{
    auto config = Config::load(platform::bundle::applicationGroupIdentifier).config;
    // Added before the state is made, so it knows these devices from its launch.
    for (const auto& device : saved)
        config.save(device);
    std::unique_ptr<platform::dnssd::DNSService> service;
    if (!systemDNSService)
        service = std::make_unique<testing::FakeDNSService>(on);
    return AppState::make({.mainLoop = on.get_executor(),
                            .dnsService = std::move(service),
                            .files = platform::files::FileSystem::real(),
                            .watchWakes = nullptr});
}

}
