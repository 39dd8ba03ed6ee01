#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::platform::bundle {
struct Bundle;
}

namespace tovrin::platform::updates {

// A self-installed application: each version in <root>/versions/<build>/, and <root>/current a
// symbolic link to the one that runs. Only such an installation can replace itself.
struct InstallRoot {
    std::filesystem::path root;

    std::filesystem::path versions() const { return root / "versions"; }
    std::filesystem::path current() const { return root / "current"; }
    // Held by whoever changes the installation (InstallLock), scripts/install too.
    std::filesystem::path lockFile() const { return root / "install.lock"; }

    // The installation the executable runs from; nothing when it runs from anywhere else (a
    // distribution package, a build tree) or its version is neither the one `current` links to
    // nor the one on trial.
    static std::optional<InstallRoot> of(const std::filesystem::path& executable);
    // The path that starts `executable` through `current`, so that it starts whichever version
    // is current by then; `executable` itself when it does not run from an installation.
    static std::filesystem::path launchPath(const std::filesystem::path& executable);
};

struct UpdateConfiguration {
    std::string feedURL;
    std::string publicEDKey;  // as the bundle holds it; decoded when the updater starts
    InstallRoot installRoot;

    // What the bundle and the executable's place allow, or why this build never updates itself.
    static std::expected<UpdateConfiguration, std::string> read(const bundle::Bundle& bundle,
                                                                const std::filesystem::path& executable);
};

}
