#pragma once

#include "platform/loginitems/MainAppService.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovrin::platform::loginitems {

// The argument the entry starts the application with, so it can tell a launch at login.
inline constexpr std::string_view autostartArgument = "--autostart";

// The application as an XDG autostart entry, tovrin.desktop in $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart), marked as ours. A file of that name without the mark is the user's: it
// is never replaced or removed, and the app counts as not registered.
class AutostartEntry final : public MainAppService {
public:
    // `executable` is what the entry starts; by default the running program. A program that runs
    // from a self-updating installation is started through its `current` link, so the entry
    // starts the version installed last.
    explicit AutostartEntry(std::filesystem::path executable = runningExecutable());

    // Not registered also when the entry is hidden or disabled by the desktop.
    Status status() const override;
    void registerService() override;
    void unregisterService() override;
    void openSystemSettingsLoginItems() override;

    // Rewrites an enabled entry of ours that starts another program than this one (one written
    // before an update, say) to start this one, unless this one runs from outside an installation
    // and the entry starts one; anything else stays as it is. Failures only log.
    void updateExecutable();

    // The entry's path, read from the environment now; nothing without XDG_CONFIG_HOME and HOME.
    static std::optional<std::filesystem::path> file();
    static std::filesystem::path runningExecutable();

private:
    std::filesystem::path executable_;
};

}
