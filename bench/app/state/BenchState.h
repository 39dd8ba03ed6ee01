#pragma once

#include "app/state/AppState.h"
#include "kit/api/discovery/DefaultHostScan.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/bundle/Bundle.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/support/FakeDNSService.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedKeychain.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TemporaryHome.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <vector>

namespace tovrin::bench {

// A state in a home of its own, whose start-up scan of the default names stays on loopback.
struct BenchState {
    testing::TemporaryHome home;
    testing::ScriptedKeychain keychain;
    testing::SimulatedDevice defaultHosts;
    asio::io_context loop;
    std::shared_ptr<AppState> state;

    explicit BenchState(bool systemDNSService, const std::vector<SavedDevice>& saved = {})
    {
        auto config = Config::load(platform::bundle::applicationGroupIdentifier).config;
        for (const auto& device : saved)
            config.save(device);
        for (auto name : Tovrind::defaultHostNames)
            defaultHosts.serveAs(std::string(name));
        std::unique_ptr<platform::dnssd::DNSService> service;
        if (!systemDNSService)
            service = std::make_unique<testing::FakeDNSService>(loop);
        state = AppState::make({.mainLoop = loop.get_executor(),
                                .dnsService = std::move(service),
                                .files = platform::files::FileSystem::real(),
                                .watchWakes = nullptr});
    }
    ~BenchState()
    {
        testing::runToEnd(loop, state->shutdown());
        state.reset();
        testing::runUntilIdle(loop);
        testing::endSharedProbeSessions();
        platform::http::testing::removeLoopbackRoutes();
    }
};

}
