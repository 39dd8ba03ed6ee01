#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// What scripts/install lays out in a home with XDG_DATA_HOME and XDG_CONFIG_HOME at their default
// places, installing the build tree under test instead of building the release.
class UserInstallation {
public:
    explicit UserInstallation(std::filesystem::path home) : home_(std::move(home)) {}

    // Runs scripts/install with `arguments` (--uninstall, say) in `environment` added to this
    // process's; its exit status, or nothing when it did not end within the hang guard.
    std::optional<int> run(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                           std::map<std::string, std::string> environment) const;

    std::filesystem::path dataHome() const { return home_ / ".local" / "share"; }
    std::filesystem::path root() const { return dataHome() / "tovrin" / "app"; }
    // What the menu entry, the autostart entry and the command start.
    std::filesystem::path launcher() const { return root() / "current" / "tovrin"; }
    std::filesystem::path command() const { return home_ / ".local" / "bin" / "tovrin"; }
    std::filesystem::path menuEntry() const { return dataHome() / "applications" / "tovrin.desktop"; }
    std::filesystem::path icon() const { return dataHome() / "icons" / "hicolor" / "scalable" / "apps" / "tovrin.svg"; }
    std::filesystem::path autostartEntry() const { return home_ / ".config" / "autostart" / "tovrin.desktop"; }

    // The Exec value of the desktop entry at `path`, raw; nothing without one.
    static std::optional<std::string> exec(const std::filesystem::path& path);

private:
    std::filesystem::path home_;
};

}
