#pragma once

#include <optional>
#include <string>

namespace tovrin {

// Where a share stands in mounting.
enum class MountStatus { mounting, mounted, unmounting, unmounted };

// One SMB share of a signed-in device as the popup shows it. Lists of shares are keyed by the SMB
// name, so two entries with the same sharename are the same item to the interface.
struct Share {
    std::string name;  // as the device lists it
    std::string path;  // the shared folder on the device
    std::string sharename;
    std::optional<std::string> mountPath;  // the local mount point while mounted
    MountStatus status = MountStatus::unmounted;

    const std::string& id() const { return sharename; }

    friend bool operator==(const Share&, const Share&) = default;
};

}
