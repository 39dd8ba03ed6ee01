#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace tovrin::platform::updates {

// How the install helper sees that a version starts: it runs `<executable> --launch-check
// SOCKET`, and the version, once it runs, listens at SOCKET as a running instance listens at its
// own, answers the request of a second launch and ends. It needs no display and does nothing of
// the application's, so the check also holds as the session ends.
inline constexpr std::string_view launchCheckArgument = "--launch-check";
inline constexpr std::string_view launchCheckRequest = "reopen\n";
inline constexpr char launchCheckAnswer = '\x06';

// Long enough for a loaded machine to start any version that starts at all.
inline constexpr std::chrono::milliseconds launchCheckLimit = std::chrono::seconds(30);

// Whether `executable` answers the check within `limit`. A program that ends first, or cannot be
// started, has not; one still running at the limit is killed. The check's process has ended when
// this returns.
bool passesLaunchCheck(const std::filesystem::path& executable, std::chrono::milliseconds limit = launchCheckLimit);

}
