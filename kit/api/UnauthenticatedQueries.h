#pragma once

#include "kit/core/Asio.h"

#include <string>

// Procedures a device answers without a login.
namespace tovrin::Tovrind {

// Whether the device asks for a two-factor code at login (user.is2faEnabled). Throws Tovrind::Error.
asio::awaitable<bool> is2faEnabled(std::string host, std::string deviceId);

}
