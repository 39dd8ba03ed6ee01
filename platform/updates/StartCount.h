#pragma once

#include "platform/updates/UpdateConfiguration.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::platform::updates {

// The starts of the current version that never lasted, kept beside `current` since the update
// that made it current: a version that proved itself in its trial can still stop starting later
// (a library or a setting changed under it), and a launch after `unconfirmedStartsLimit` such
// starts in a row goes back to `before`, the version the update kept. A start that lasts as a
// trial must (its tray icon shown, alive trialDuration), or that is quit once its icon shows,
// begins the count again.
struct StartCount {
    std::string build;
    std::string before;
    int unconfirmed = 0;

    // Replaces the record atomically. Throws std::filesystem::filesystem_error.
    void write(const InstallRoot& root) const;
    // The record; nothing when there is none or it cannot be read.
    static std::optional<StartCount> read(const InstallRoot& root);
    static void remove(const InstallRoot& root);

    friend bool operator==(const StartCount&, const StartCount&) = default;
};

inline constexpr int unconfirmedStartsLimit = 3;

// Told by a start of the installed `executable` that has lasted: its version's count begins again.
void confirmStart(const std::filesystem::path& executable);

}
