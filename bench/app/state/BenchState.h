#pragma once

#include "app/state/AppState.h"
#include "tests/support/ScriptedKeychain.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/TemporaryHome.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <vector>

namespace tovrin::bench {

// A state in a home of its own with a scripted Keychain, whose start-up scan of the default
// names stays on loopback. The Keychain is there before the state starts, for devices to pin.
struct BenchState {
    testing::TemporaryHome home;
    testing::ScriptedKeychain keychain;
    testing::SimulatedDevice defaultHosts;
    asio::io_context loop;
    std::shared_ptr<AppState> state;

    BenchState();
    ~BenchState();

    // Saves `saved` and starts the state, with the machine's DNS-SD service or a scripted one.
    void start(bool systemDNSService, const std::vector<SavedDevice>& saved = {});
    // The same state on another loop, as the application's state thread makes it; the caller
    // owns it and shuts it down.
    std::shared_ptr<AppState> make(asio::io_context& on, bool systemDNSService,
                                   const std::vector<SavedDevice>& saved = {}) const;
};

}
