/*
 * Runs a system tray apart from the user's desktop: a virtual X display, a private session bus and
 * a tray program, with a temporary folder for their files. start() brings them up in that order
 * and gives back nothing, with a reason, if one fails; the destructor takes them down. Tests look
 * at the result in two ways: through command-line tools run with environment(), and through direct
 * X connections. The Watch connection stays open from before the tray starts, so it can tell where
 * a window first appeared even if it has moved since.
 */
#include "tests/support/TraySandbox.h"

#include "tests/support/ServiceWaits.h"

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace tovrin::testing {

namespace {

using namespace std::chrono_literals;

// A connection to the sandbox's display, closed when it goes.
struct XConnection {
    // xcb_connect returns a connection object even when it fails, so connected() has to be asked
    // before root() or another request is used.
    explicit XConnection(const std::string& display) : connection(xcb_connect(display.c_str(), &screenNumber)) {}
    ~XConnection() { xcb_disconnect(connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool connected() const { return !xcb_connection_has_error(connection); }
    xcb_window_t root() const
    {
        // The setup lists the screens in order, so the one the display name chose is reached by
        // stepping past those before it.
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int skipped = 0; skipped < screenNumber; ++skipped)
            xcb_screen_next(&screens);
        return screens.data->root;
    }
    // Creates the atom if the server does not know it yet. Waits for the server's answer, and
    // gives XCB_ATOM_NONE if none comes.
    xcb_atom_t atom(const std::string& name) const
    {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }

    // The window of the XEmbed tray that holds the screen's tray selection; none while no tray does.
    xcb_window_t trayOwner() const
    {
        // The selection is named after the screen: screen 0 has _NET_SYSTEM_TRAY_S0.
        auto* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber))),
            nullptr);
        const xcb_window_t window = owner ? owner->owner : XCB_WINDOW_NONE;
        std::free(owner);
        return window;
    }

    // Must stay declared before connection: members are initialised in this order, and a later
    // initialiser would overwrite the number xcb_connect stored here.
    int screenNumber = 0;
    xcb_connection_t* connection;
};

// Nothing started here may outlive a stuck test by long.
const std::string lifeLimit = "300";

const char* trayProgram(TraySandbox::Tray tray)
{
    return tray == TraySandbox::Tray::statusNotifier ? "status-notifier-watcher" : "trayer";
}

}

// What the display's server tells a connection that listens on its root window: the top-level
// windows' creation, moves, reparenting and maps, in the order they happened.
struct TraySandbox::Watch {
    explicit Watch(const std::string& display) : x(display)
    {
        // Leaves the watch unusable but safe to destroy; start() checks connected() and gives up.
        if (!x.connected())
            return;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x.connection, x.root(), XCB_CW_EVENT_MASK, &mask);
        // Answered after the server has taken the change before it, so nothing it is to tell of is missed.
        netName = x.atom("_NET_WM_NAME");
    }

    // Everything the server has told so far.
    void take()
    {
        // Polling returns null once no event is waiting, so this does not block. Each event is
        // allocated by xcb and must be freed.
        while (auto* event = xcb_poll_for_event(x.connection)) {
            handle(*event);
            std::free(event);
        }
    }

    void handle(const xcb_generic_event_t& event)
    {
        // A sent event has the high bit set.
        switch (event.response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            // A new window starts unmapped. Assigning also replaces the record of an earlier
            // window whose id the server has given out again.
            places[created.window] = {created.window, created.x, created.y, created.width, created.height, false};
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& moved = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // The event carries no map state, so the known one is kept. Windows without a record,
            // such as those created before the watch, are passed over.
            if (auto place = places.find(moved.window); place != places.end())
                place->second = {moved.window, moved.x, moved.y, moved.width, moved.height, place->second.mapped};
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparented = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            // A window put into another one, as when a tray embeds an icon, is no longer
            // top-level, and its coordinates would from now on be relative to that parent.
            if (reparented.parent != x.root())
                places.erase(reparented.window);
            else if (auto place = places.find(reparented.window); place != places.end()) {
                place->second.x = reparented.x;
                place->second.y = reparented.y;
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& mapped = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            auto place = places.find(mapped.window);
            if (place == places.end() || place->second.mapped)
                break;
            // Once is enough: the first map is the one looked for.
            place->second.mapped = true;
            // Stores a copy, so later moves change the record in places but not the position and
            // size at the first map.
            firstMaps.push_back(place->second);
            break;
        }
        default:
            break;
        }
    }

    // As xwininfo reads it: the window manager's name, else the older one.
    std::string name(xcb_window_t window) const
    {
        // The length of 256 counts 4-byte units, so up to 1024 bytes of the name are read. A
        // window that is gone yields no reply and thus an empty name.
        for (const xcb_atom_t property : {netName, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            auto* reply = xcb_get_property_reply(
                x.connection, xcb_get_property(x.connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr);
            const std::string text = reply ? std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                                         static_cast<std::size_t>(xcb_get_property_value_length(reply)))
                                           : std::string();
            std::free(reply);
            if (!text.empty())
                return text;
        }
        return {};
    }

    XConnection x;
    xcb_atom_t netName = XCB_ATOM_NONE;
    std::map<xcb_window_t, Window> places;
    std::vector<Window> firstMaps;
};

TraySandbox::TraySandbox() = default;

// Tells the first thing lacking, or nothing when the sandbox can start.
std::optional<std::string> TraySandbox::missingRequirement(Tray tray)
{
    if (auto missing = VirtualDisplay::missingRequirement())
        return missing;
    if (auto missing = BusDaemon::missingRequirement())
        return missing;
    return missingProgram({"timeout", "dbus-send", "xwininfo", "xdotool", trayProgram(tray)});
}

// On failure the half-built sandbox is destroyed on return, so the destructor has to cope with
// parts that were never made. The background applies to the XEmbed trays alone.
std::unique_ptr<TraySandbox> TraySandbox::start(Tray tray, std::string& whyNot, std::optional<std::uint32_t> background)
{
    if (auto missing = missingRequirement(tray)) {
        whyNot = *missing;
        return nullptr;
    }
    std::unique_ptr<TraySandbox> sandbox(new TraySandbox());
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-tray-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for the tray";
        return nullptr;
    }
    sandbox->directory_ = pattern;
    for (const auto* folder : {"home", "runtime"})
        std::filesystem::create_directory(sandbox->directory_ / folder);
    // The XDG rules demand that the runtime folder be open to its owner alone.
    std::filesystem::permissions(sandbox->directory_ / "runtime", std::filesystem::perms::owner_all);
    sandbox->display_ = VirtualDisplay::start(sandbox->directory_, "1280x800x24", whyNot);
    if (!sandbox->display_)
        return nullptr;
    sandbox->displayName_ = sandbox->display_->name();
    // Watching begins before the tray starts, so that the creation of the tray's own windows is
    // seen too.
    sandbox->watch_ = std::make_unique<Watch>(sandbox->displayName_);
    if (!sandbox->watch_->x.connected()) {
        whyNot = "cannot watch the virtual display";
        return nullptr;
    }
    sandbox->bus_ = BusDaemon::start(whyNot);
    if (!sandbox->bus_)
        return nullptr;

    std::vector<std::string> command{"timeout", lifeLimit};
    if (tray == Tray::statusNotifier) {
        command.push_back(trayProgram(tray));
    } else {
        // Icons gather at the end of the bar: the bottom on a left or right edge, the right on a
        // top or bottom one.
        const bool upright = tray == Tray::xembedLeft || tray == Tray::xembedRight;
        const auto edge = tray == Tray::xembedTop      ? "top"
                          : tray == Tray::xembedBottom ? "bottom"
                          : tray == Tray::xembedLeft   ? "left"
                                                       : "right";
        command.insert(command.end(), {trayProgram(tray), "--edge", edge, "--align", upright ? "bottom" : "right",
                                       "--widthtype", "pixel", "--width", "120", "--height", "24"});
        if (background) {
            // Six padded hex digits, so 0xff becomes "0x0000ff". Even a full 32-bit value needs 11
            // bytes with its terminator.
            char tint[16];
            std::snprintf(tint, sizeof tint, "0x%06x", *background);
            command.insert(command.end(), {"--transparent", "true", "--alpha", "0", "--tint", tint});
        }
    }
    const auto log = sandbox->directory_ / "tray.log";
    sandbox->tray_ = ChildProcess::start(command, log, sandbox->environment());
    // For the notifier, dbus-send fails as long as nobody owns the watcher's bus name, so any
    // output at all means that it is up.
    const auto ready = [&] {
        if (tray == Tray::statusNotifier)
            return sandbox->output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                                    "string:org.kde.StatusNotifierWatcher"})
                .has_value();
        // Its window shows a moment before it takes the selection that makes it the tray.
        return sandbox->watch_->x.trayOwner() != XCB_WINDOW_NONE;
    };
    // The wait also ends when the tray exits, so a tray that fails at once does not use up the
    // whole wait. The running() check then tells that case from success.
    if (!sandbox->tray_ || !waitForService([&] { return ready() || sandbox->tray_->wait(0ms).has_value(); }) ||
        !sandbox->tray_->running()) {
        whyNot = std::string(trayProgram(tray)) + " did not show itself " + within() + ": " + fileContents(log);
        return nullptr;
    }
    return sandbox;
}

// The tray and the watch are clients of the display, and the tray may use the bus, so they go
// before the servers. The folder goes last, when nothing started here should still write to it.
TraySandbox::~TraySandbox()
{
    // A stopped tray would take a termination only once it goes on.
    if (trayHeld_)
        holdTray(false);
    tray_.reset();
    watch_.reset();
    bus_.reset();
    display_.reset();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

// Takes the display away under a running tray, which must be going again to notice. The watch goes
// first as it is connected to that display. Afterwards firstMapped(), pixels() and
// publishTrayColours() must not be called, since they use what is reset here.
void TraySandbox::endDisplay()
{
    if (trayHeld_)
        holdTray(false);
    watch_.reset();
    display_.reset();
}

// The tray keeps running; environment() gives "disabled:" as the bus address from now on.
void TraySandbox::endBus()
{
    bus_.reset();
}

// Shared by the tray and the commands of output(). The display name is kept apart from the
// display, so it stays the same after endDisplay().
std::map<std::string, std::string> TraySandbox::environment() const
{
    return {{"DISPLAY", displayName_},
            {"DBUS_SESSION_BUS_ADDRESS", bus_ ? bus_->address() : "disabled:"},
            {"HOME", (directory_ / "home").string()},
            {"XDG_CONFIG_HOME", (directory_ / "home" / ".config").string()},
            {"XDG_DATA_HOME", (directory_ / "home" / ".local" / "share").string()},
            {"XDG_RUNTIME_DIR", (directory_ / "runtime").string()}};
}

// Gives nothing when the command exits with anything but 0. All calls share one file, removed
// first so that an earlier command's text cannot pass for this one's; calls must not overlap.
std::optional<std::string> TraySandbox::output(const std::vector<std::string>& arguments) const
{
    const auto file = directory_ / "command.out";
    std::filesystem::remove(file);
    if (ChildProcess::run(arguments, file, hangGuard, environment()) != 0)
        return std::nullopt;
    return fileContents(file);
}

// Matches whole titles, and puts the name into a regular expression as it stands, so special
// characters in it act as such. Empty when xwininfo fails.
std::vector<TraySandbox::Window> TraySandbox::windows(const std::string& name) const
{
    std::vector<Window> found;
    const auto tree = output({"xwininfo", "-root", "-tree"});
    if (!tree)
        return found;
    // 0x400015 "Tovrin": ("tovrin" "Tovrin")  420x360+856+28  +856+28
    const std::regex line("(0x[0-9a-f]+) \"" + name + "\":.* ([0-9]+)x([0-9]+)\\+-?[0-9]+\\+-?[0-9]+ +\\+(-?[0-9]+)\\+(-?[0-9]+)");
    std::istringstream lines(*tree);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_search(text, match, line))
            continue;
        // The tree does not tell whether a window is shown, so each match costs another xwininfo
        // run. A window that vanished in between counts as not mapped.
        const auto state = output({"xwininfo", "-id", match[1]});
        // The sample line above gives id 0x400015, position 856,28 and size 420x360. The position
        // is the last pair, relative to the screen; the pair before it is relative to the parent.
        found.push_back({static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16)), std::stoi(match[4]),
                         std::stoi(match[5]), std::stoi(match[2]), std::stoi(match[3]),
                         state && state->find("IsViewable") != std::string::npos});
    }
    return found;
}

// The width tells apart windows that share a name; the first match in xwininfo's order wins.
std::optional<TraySandbox::Window> TraySandbox::window(const std::string& name, int width) const
{
    for (const auto& found : windows(name))
        if (found.width == width)
            return found;
    return std::nullopt;
}

// Compares the width the window had when it first mapped and returns that old position and size,
// whatever they are now. The name is asked of the server just for windows of the right width.
std::optional<TraySandbox::Window> TraySandbox::firstMapped(const std::string& name, int width)
{
    watch_->take();
    // Named as it is now: a window may get its name only after it maps.
    for (const auto& place : watch_->firstMaps)
        if (place.width == width && watch_->name(place.id) == name)
            return place;
    return std::nullopt;
}

// The negative process id signals the whole group, as stopping `timeout` alone would leave the
// tray running. The flag changes only when the signal was sent, because the destructor and
// endDisplay() rely on it to wake a stopped tray.
void TraySandbox::holdTray(bool held)
{
    // `timeout` leads a process group of its own, the tray in it.
    if (tray_ && tray_->running() && ::kill(-tray_->pid(), held ? SIGSTOP : SIGCONT) == 0)
        trayHeld_ = held;
}

std::vector<std::uint32_t> TraySandbox::pixels(const Window& area) const
{
    XConnection x(display_->name());
    if (!x.connected() || area.width <= 0 || area.height <= 0)
        return {};
    // An image of the root window includes the windows visible on it. The server refuses an area
    // that reaches beyond the screen, which leaves the result empty.
    auto* image = xcb_get_image_reply(
        x.connection,
        xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(area.x),
                      static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), ~0u),
        nullptr);
    std::vector<std::uint32_t> found;
    // A 24-bit screen of Xvfb keeps each pixel in 32 bits, blue first.
    if (image && image->depth == 24
        && xcb_get_image_data_length(image) == static_cast<int>(4 * area.width * area.height)) {
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        // Goes row by row from the top left. The mask drops the unused top byte, leaving 0xRRGGBB.
        for (int index = 0; index < area.width * area.height; ++index)
            found.push_back(data[index] & 0xffffff);
    }
    std::free(image);
    return found;
}

bool TraySandbox::publishTrayColours(std::uint32_t foreground) const
{
    XConnection x(display_->name());
    if (!x.connected())
        return false;
    const xcb_window_t window = x.trayOwner();
    if (window == XCB_WINDOW_NONE)
        return false;
    // Foreground, error, warning and success, each as 16-bit red, green and blue.
    std::vector<std::uint32_t> colours;
    // Repeats the one colour for all four roles, giving 12 values. Multiplying by 0x101 stretches
    // 8 bits to 16 so that full stays full: 0xff8000 becomes 0xffff, 0x8080, 0.
    for (int colour = 0; colour < 4; ++colour)
        for (int shift : {16, 8, 0})
            colours.push_back(((foreground >> shift) & 0xff) * 0x101);
    // Waits for the server's verdict, so the property is in place when this returns true. If the
    // tray's window has gone since trayOwner(), the server reports an error and the result is
    // false.
    auto* error = xcb_request_check(
        x.connection, xcb_change_property_checked(x.connection, XCB_PROP_MODE_REPLACE, window,
                                                  x.atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32,
                                                  static_cast<std::uint32_t>(colours.size()), colours.data()));
    const bool refused = error != nullptr;
    std::free(error);
    return !refused;
}

}
