#pragma once

#include "tests/app/state/AppStateAccountsTest.h"

namespace tovrin::testing {

// The device is saved, found online by the launch's first probe and signed in as Ada ("7"); the
// counters tell what the state's background care started.
class AppStateSignedInTest : public AppStateAccountsTest {
protected:
    // Signed in with a token that stays valid for `validFor` milliseconds.
    Tovrind::Session startSignedIn(std::int64_t validFor = 3'600'000)
    {
        using namespace std::chrono_literals;
        startSaved();
        clock.advance(250ms);
        EXPECT_TRUE(runUntil(loop, [&] { return state->device(tovrin.deviceId)->reachability == DeviceReachability::online; }));
        ada = accounts.signIn(tovrin.deviceId, "7", clock.millisecondsSince1970() + validFor);
        EXPECT_TRUE(runToEnd(loop, state->storeSession(ada, tovrin.deviceId)));
        return ada;
    }

    // Health checks started, ended or not.
    int checks() const { return (counter["healthCheckRunning"] + 1) / 2; }
    void awaitCheckEnd()
    {
        ASSERT_TRUE(runUntil(loop, [&] { return !*state->healthCheckRunning; }));
    }
    // Share synchronisations started or ended: two for each that ran.
    int syncs() const { return counter["mountsInProgress"]; }

    Tovrind::Session ada;
};

}
