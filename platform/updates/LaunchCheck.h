#pragma once

#include "platform/updates/StartedProgram.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tovrin::platform::updates {

// How the install helper sees that a version starts, before it becomes current: it runs
// `<executable> --launch-check SOCKET`, and the version goes through its start as far as it can
// without a display or the network (its state made, its panel loaded, its launch finished); only
// then does it listen at SOCKET as a running instance listens at its own, answer the request of a
// second launch and end. It ends by itself at the limit as well. The helper names the socket in
// the abstract namespace ('@'), so that nothing is left in a folder when either side is killed.
inline constexpr std::string_view launchCheckArgument = "--launch-check";
inline constexpr std::string_view launchCheckRequest = "reopen\n";
inline constexpr char launchCheckAnswer = '\x06';

// While a version is checked no Tovrin runs: long enough for a loaded machine to start a version
// that starts at all, and no longer. The relaunched version gets as long to answer.
inline constexpr std::chrono::milliseconds launchCheckLimit = std::chrono::seconds(15);

// Whether `program` answers at `socket` the request of a second launch within `limit`, before it
// ends. Only an answer from `program` itself counts, not one from another process that listens
// there.
bool answersAt(const std::string& socket, const StartedProgram& program, std::chrono::milliseconds limit);

// Whether `executable` answers the check within `limit`. A program that ends first, or cannot be
// started, has not; one still running at the limit is killed. `whileRunning` is called once the
// check's process runs. The check's process has ended when this returns, and it ends with the
// process that started it.
bool passesLaunchCheck(const std::filesystem::path& executable, std::chrono::milliseconds limit = launchCheckLimit,
                       const std::function<void()>& whileRunning = {});

}
