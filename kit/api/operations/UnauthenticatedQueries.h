#pragma once

#include "core/Asio.h"
#include "kit/api/records/Account.h"
#include "kit/devices/TovrindTarget.h"

#include <string>
#include <vector>

// Procedures a device answers without a login, asked of one host or of a device's working host
// (once more on another host after a connectivity failure). All throw Tovrind::Error.
namespace tovrin::Tovrind {

// Whether the device asks for a two-factor code at login (user.is2faEnabled).
asio::awaitable<bool> is2faEnabled(std::string host, std::string deviceId);
asio::awaitable<bool> is2faEnabled(Target target);

// The accounts to sign in with (user.listAccounts).
asio::awaitable<std::vector<Account>> listAccounts(std::string host, std::string deviceId);
asio::awaitable<std::vector<Account>> listAccounts(Target target);

}
