#pragma once

#include "kit/api/requests/Error.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/Session.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/OperationError.h"
#include "tests/support/PinnedDevice.h"
#include "tests/support/SimulatedAccounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin::testing {

// A pinned simulated device at "tovrin.local" with the account "ada" (password "secret"), a
// manual clock for the wall time that tokens expire on, and helpers to run operations.
class SignedInDeviceTest : public ManualClockTest {
protected:
    SignedInDeviceTest() { accounts.add({"ada", "Ada", "secret"}); }

    std::int64_t now() const { return clock.millisecondsSince1970(); }

    // A login of "ada" made on the device and stored in the Keychain, its token valid for
    // `validFor` milliseconds.
    Tovrind::Session storedSession(std::int64_t validFor = 3'600'000)
    {
        Tovrind::Session session = accounts.signIn(pinned.deviceId, "ada", now() + validFor);
        EXPECT_TRUE(run(Keychain::setSession(session, pinned.deviceId)));
        return session;
    }

    std::optional<Tovrind::Session> stored() { return run(Keychain::readSession(pinned.deviceId)).session(); }

    // The requests the device received for one procedure, in order.
    std::vector<ReceivedRequest> requestsFor(const std::string& procedure) const
    {
        std::vector<ReceivedRequest> matching;
        for (auto& request : pinned.device.received())
            if (request.target == "/trpc/" + procedure)
                matching.push_back(request);
        return matching;
    }

    template <typename T>
    T run(asio::awaitable<T> operation)
    {
        return runToEnd(loop, std::move(operation));
    }

    template <typename T>
    Tovrind::Error errorOf(asio::awaitable<T> operation)
    {
        return testing::errorOf(loop, std::move(operation));
    }

    PinnedDevice pinned;
    SimulatedAccounts accounts{pinned.device};
    const std::string host = "tovrin.local";
};

}
