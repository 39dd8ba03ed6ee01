#pragma once

#include "platform/updates/UpdateConfiguration.h"

#include <optional>
#include <string>

namespace tovrin::platform::updates {

// A version that passed its launch check but has not yet proved itself in a real start on the
// display, kept beside `current`, which still names the version before it. `starts` counts the
// real starts it was given and that never confirmed: a start that counts one and is then killed,
// with whatever watched it, leaves the count behind, and the next launch goes back to the version
// before instead of trying again.
struct TrialRecord {
    std::string build;
    int starts = 0;

    // Replaces the record atomically. Throws std::filesystem::filesystem_error.
    void write(const InstallRoot& root) const;
    // The record; nothing when there is none or it cannot be read.
    static std::optional<TrialRecord> read(const InstallRoot& root);
    static void remove(const InstallRoot& root);

    friend bool operator==(const TrialRecord&, const TrialRecord&) = default;
};

}
