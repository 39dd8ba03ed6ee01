#pragma once

#include "platform/updates/UpdateConfiguration.h"

#include <optional>
#include <string>

namespace tovrin::platform::updates {

// What the install helper leaves for the next launch: which build it installed or failed to.
struct InstallMarker {
    std::string build;
    bool relaunched = false;
    std::string failure;  // empty: installed
    // What may help after a failure; a marker of an earlier helper has none.
    std::string advice;

    // Replaces the marker of the installation atomically. Throws std::filesystem::filesystem_error.
    void write(const InstallRoot& root) const;
    // The marker, removed as it is read, so it is acted on once; nothing when there is none. An
    // unreadable marker is removed too.
    static std::optional<InstallMarker> take(const InstallRoot& root);
};

}
