#pragma once

#include "core/Asio.h"
#include "core/Clock.h"

#include <string>

// Whether a host still leads to a device. Neither throws: any failure answers false.
namespace tovrin::Tovrind {

// The device answers at `host` through its pinned authority (3 s); false when none is pinned.
asio::awaitable<bool> isKnownEndpointAvailable(std::string host, std::string deviceId);

// The device answers at `host` over plain HTTP within `timeout`, as a browser would reach it.
asio::awaitable<bool> isBrowserEndpoint(std::string host, std::string expectedDeviceId, Duration timeout);

}
