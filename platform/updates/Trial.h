#pragma once

#include "platform/updates/LaunchCheck.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace tovrin::platform::updates {

// A version that passed its launch check is kept only once its real start on the display has
// lasted: the install helper starts it with TOVRIN_UPDATE_TRIAL naming its descriptor 3, the
// writing end of the helper's AnswerPipe, and the version writes trialConfirmed there once its tray icon
// shows, its panel is made and it has run for trialDuration; or trialMetRunningTovrin when it
// found a Tovrin running and handed over to it, which says nothing about the version.
inline constexpr std::string_view trialVariable = "TOVRIN_UPDATE_TRIAL";
inline constexpr char trialConfirmed = '\x06';
inline constexpr char trialMetRunningTovrin = '\x15';
inline constexpr std::chrono::milliseconds trialDuration = std::chrono::seconds(20);
// How long the helper waits for the confirmation: the version's start, then its trial.
inline constexpr std::chrono::milliseconds trialLimit = launchCheckLimit + trialDuration;

// The descriptor this process confirms its trial on, when it is on trial; taken once: the
// variable is removed and the descriptor closes with an exec, so nothing this process starts
// counts as the version on trial.
std::optional<int> takeTrialDescriptor();

}
