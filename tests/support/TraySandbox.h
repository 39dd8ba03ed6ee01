#pragma once

#include "tests/support/BusDaemon.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualDisplay.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A desktop for the tray tests: a 1280×800 virtual display, a private session bus and one tray on
// them: an XEmbed tray (trayer) along the top, bottom, left or right edge, at its right or bottom
// end, or a StatusNotifier watcher (whose host the test plays). No window manager runs, so nothing
// reserves room for the tray. Every service runs under a time limit and is stopped by its pid.
class TraySandbox {
public:
    enum class Tray { xembedTop, xembedBottom, xembedLeft, xembedRight, statusNotifier };

    // What this machine lacks to run it: a program that is not installed; nothing when it has
    // them all.
    static std::optional<std::string> missingRequirement(Tray tray);
    // Nothing when it does not start; `whyNot` then says why. An XEmbed tray has its theme's
    // background, or one of `background` (0xRRGGBB).
    static std::unique_ptr<TraySandbox> start(Tray tray, std::string& whyNot,
                                              std::optional<std::uint32_t> background = std::nullopt);
    ~TraySandbox();
    TraySandbox(const TraySandbox&) = delete;
    TraySandbox& operator=(const TraySandbox&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    const std::string& busAddress() const { return bus_->address(); }
    // DISPLAY, the session bus, and a HOME and XDG_RUNTIME_DIR of the sandbox's own.
    std::map<std::string, std::string> environment() const;

    // What `arguments` print on the sandbox's display and bus; nothing when they fail.
    std::optional<std::string> output(const std::vector<std::string>& arguments) const;

    struct Window {
        std::uint32_t id = 0;  // the X server's
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool mapped = false;
    };
    // The top-level windows of that name, as the X server has them.
    std::vector<Window> windows(const std::string& name) const;
    // The first of them that is `width` wide.
    std::optional<Window> window(const std::string& name, int width) const;

    // The place the first top-level window of that name and width had when it first mapped, as the
    // X server told its windows' creation, moves and maps from the sandbox's start, in order: no
    // place it had between two looks is missed. Nothing while no such window has mapped.
    std::optional<Window> firstMapped(const std::string& name, int width);

    // Takes the display away, as the end of a desktop session does: the X server ends, and with it
    // every connection to it. Nothing on the display can be looked at afterwards.
    void endDisplay();
    // Stops the session bus, as the end of a session can before it takes the display away.
    void endBus();

    // Stops the tray's processes until `held` is false again: what the tray is sent meanwhile
    // waits for it, as it does for a tray that is slow to take its icons in.
    void holdTray(bool held);

    // What the screen shows in `area`, row by row (0xRRGGBB); empty when it cannot be read.
    std::vector<std::uint32_t> pixels(const Window& area) const;
    // Sets the tray's colours as a tray publishes them (_NET_SYSTEM_TRAY_COLORS on the owner of
    // its selection), every one `foreground`; false when there is no XEmbed tray.
    bool publishTrayColours(std::uint32_t foreground) const;

private:
    struct Watch;

    TraySandbox();

    std::filesystem::path directory_;
    std::optional<VirtualDisplay> display_;
    std::string displayName_;
    std::unique_ptr<BusDaemon> bus_;
    std::optional<ChildProcess> tray_;
    std::unique_ptr<Watch> watch_;
    bool trayHeld_ = false;
};

}
