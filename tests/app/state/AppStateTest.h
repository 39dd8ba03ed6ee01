#pragma once

#include "app/state/AppState.h"
#include "kit/api/discovery/DefaultHostScan.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/bundle/Bundle.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/support/FakeDNSService.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedKeychain.h"
#include "tests/support/SavedDevices.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TemporaryHome.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::testing {

// Counts the notifications of each observed field.
class FieldCounter final : public Observer {
public:
    void fieldChanged(std::string_view field) override { ++counts[std::string(field)]; }
    int operator[](const std::string& field) const
    {
        auto found = counts.find(field);
        return found == counts.end() ? 0 : found->second;
    }
    std::map<std::string, int> counts;
};

// A state on the manual clock with a scripted DNS-SD service, a scripted Keychain and a fresh
// home for its saved-device file. Nothing starts until start(); the state is shut down at the end.
class AppStateTest : public ::testing::Test {
protected:
    AppStateTest()
    {
        for (auto name : Tovrind::defaultHostNames)
            defaultHosts.serveAs(std::string(name));
    }
    ~AppStateTest() override
    {
        stop();
        endSharedProbeSessions();
        platform::http::testing::removeLoopbackRoutes();
    }

    static SavedDevice savedDevice(const std::string& id, const std::string& name = "Tovrin",
                                   const std::string& host = "tovrin.local")
    {
        return testing::savedDevice(id, name, host);
    }

    static Tovrind::Session sessionOf(const std::string& deviceId)
    {
        return {.deviceId = deviceId, .accountId = "7", .accessToken = "access", .accessExpiresAt = 4102444800123,
                .deviceToken = "device"};
    }

    // Writes the saved-device file that the state will load.
    void save(const std::vector<SavedDevice>& saved)
    {
        auto config = Config::load(platform::bundle::applicationGroupIdentifier).config;
        for (const auto& device : saved)
            config.save(device);
    }

    void start()
    {
        std::unique_ptr<platform::dnssd::DNSService> service;
        if (!systemDNSService) {
            auto fake = std::make_unique<FakeDNSService>(loop);
            dns = fake.get();
            service = std::move(fake);
        }
        std::function<std::shared_ptr<void>(std::function<void()>)> watchWakes;
        if (!logindWakes)
            watchWakes = [this](std::function<void()> onWake) -> std::shared_ptr<void> {
                wake = std::move(onWake);
                return nullptr;
            };
        state = AppState::make({.mainLoop = loop.get_executor(), .dnsService = std::move(service), .files = files,
                                .watchWakes = std::move(watchWakes)});
        state->registrar.addObserver(counter);
        for (auto* observer : observers)
            state->registrar.addObserver(*observer);
        runUntilIdle(loop);
    }

    // A device as discovery identifies it.
    static IdentifiedDevice identified(const std::string& id, const std::string& host, std::vector<std::string> addresses = {},
                                       const std::string& name = "Found")
    {
        return IdentifiedDevice(host, host, std::move(addresses), name, id, "Tovrin Kelpa", true, std::nullopt);
    }

    void stop()
    {
        if (!state)
            return;
        runToEnd(loop, state->shutdown());
        runUntilIdle(loop);
        state->registrar.removeObserver(counter);
        for (auto* observer : observers)
            state->registrar.removeObserver(*observer);
        state.reset();
    }

    // Answers for every default host name, so the start-up's scan stays on loopback; it answers
    // nothing as our device until a test says so.
    SimulatedDevice defaultHosts;
    TemporaryHome home;
    ScriptedKeychain keychain;
    boost::asio::io_context loop;
    ManualClock clock{loop};
    // The state's files: the real ones, failing where a test says.
    std::shared_ptr<FaultyFileSystem> files = std::make_shared<FaultyFileSystem>();
    // The machine's DNS-SD service in place of the scripted one.
    bool systemDNSService = false;
    FakeDNSService* dns = nullptr;
    // Wakes from sleep come from logind in place of the test's wake().
    bool logindWakes = false;
    std::function<void()> wake;
    std::shared_ptr<AppState> state;
    FieldCounter counter;
    // Further observers of the state from its launch on; they must outlive it.
    std::vector<Observer*> observers;
};

}
