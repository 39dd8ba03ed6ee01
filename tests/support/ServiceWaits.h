#pragma once

#include "tests/support/HangGuard.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tovrin::testing {

// Polls until `done` holds or `limit` has passed, for services outside the test that the manual
// clock cannot drive; answers whether it held.
bool waitForService(const std::function<bool()>& done, std::chrono::milliseconds limit = hangGuard);

// The whole text of a file (of a log, or of /proc); empty when it cannot be read.
std::string fileContents(const std::filesystem::path& file);

// The last part of a log file, for a failure message.
std::string logTail(const std::filesystem::path& file);

}
