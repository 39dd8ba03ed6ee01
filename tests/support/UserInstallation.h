#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tovrin::testing {

// What scripts/install lays out in a home, with XDG_CONFIG_HOME at its default place and
// XDG_DATA_HOME at `dataHome` (by default its place in the home too), installing the build tree
// under test instead of building the release.
class UserInstallation {
public:
    explicit UserInstallation(std::filesystem::path home, std::optional<std::filesystem::path> dataHome = std::nullopt)
        : home_(std::move(home)), dataHome_(dataHome.value_or(home_ / ".local" / "share"))
    {
    }

    // Runs scripts/install with `arguments` (--uninstall, say) in `environment` added to this
    // process's; its exit status, or nothing when it did not end within the hang guard.
    std::optional<int> run(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                           std::map<std::string, std::string> environment) const;
    // Starts scripts/install as run() does, without waiting for its end.
    std::optional<ChildProcess> start(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                                      std::map<std::string, std::string> environment) const;

    // The same installation, which run() and start() then install as `user`, who must own the home.
    UserInstallation as(uid_t user) const
    {
        UserInstallation installation = *this;
        installation.user_ = user;
        return installation;
    }
    // The build tree that is installed; an install writes its manifest there.
    static std::filesystem::path buildTree();

    const std::filesystem::path& dataHome() const { return dataHome_; }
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
    std::vector<std::string> command(const std::vector<std::string>& arguments,
                                     std::map<std::string, std::string>& environment) const;

    std::filesystem::path home_;
    std::filesystem::path dataHome_;
    std::optional<uid_t> user_;
};

}
