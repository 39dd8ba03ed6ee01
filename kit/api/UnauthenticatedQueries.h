#pragma once

#include "kit/api/Account.h"
#include "kit/core/Asio.h"

#include <string>
#include <vector>

// Procedures a device answers without a login, asked of one host. Both throw Tovrind::Error.
namespace tovrin::Tovrind {

// Whether the device asks for a two-factor code at login (user.is2faEnabled).
asio::awaitable<bool> is2faEnabled(std::string host, std::string deviceId);

// The accounts to sign in with (user.listAccounts).
asio::awaitable<std::vector<Account>> listAccounts(std::string host, std::string deviceId);

}
