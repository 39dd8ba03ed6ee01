#pragma once

#include "kit/api/records/Account.h"
#include "kit/devices/SavedDevice.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/SambaShareServer.h"
#include "tests/support/SimulatedAccounts.h"

#include <string>
#include <vector>

namespace tovrin::testing {

// Makes `accounts` answer as a device whose shares `server` serves: the account "7" (Ada, password
// "secret"); files.shares lists `shares`, user.get gives the server's user as the SMB user,
// files.sharePassword the server's password and system.getIpAddresses `host`.
void answerAsSharingDevice(SimulatedAccounts& accounts, const SambaShareServer& server,
                           const std::vector<std::string>& shares, const std::string& host);

// A pinned simulated device at 127.0.0.1 with the account "7" (Ada, password "secret"), whose
// shares `server` serves: files.shares lists `shares`, user.get gives the server's user as the SMB
// user and files.sharePassword the server's password. The server, and the test's ScriptedKeychain
// and loop, must outlive it.
class LoopbackSharingDevice {
public:
    LoopbackSharingDevice(const SambaShareServer& server, const std::vector<std::string>& shares);

    // The device as the saved-device file holds it before any sign-in.
    SavedDevice saved() const;
    static Tovrind::Account account();
    static constexpr const char* password = "secret";

    const std::string host = "127.0.0.1";
    MultiHostDevice device{{host}};
    SimulatedAccounts accounts{device.host(host)};
};

}
