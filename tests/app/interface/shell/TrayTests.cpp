#include "tests/app/interface/shell/HeldConnection.h"
#include "tests/app/interface/shell/StatusNotifierHostStandIn.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TraySandbox.h"
#include "tests/support/UserInstallation.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <tuple>
#include <utility>

namespace tovrin::interface {
namespace {

using testing::HeldConnection;
using testing::StatusNotifierHostStandIn;
using tovrin::testing::ChildProcess;
using tovrin::testing::hangGuard;
using tovrin::testing::TraySandbox;
using tovrin::testing::UserInstallation;
using tovrin::testing::waitForService;

// The application on a desktop of the test's own, found and clicked through the X server.
class TrayTest : public ::testing::Test {
protected:
    void startDesktop(TraySandbox::Tray tray, std::optional<std::uint32_t> background = std::nullopt)
    {
        if (!QFile::exists(QStringLiteral(":/qt-project.org/imports/Tovrin/PopupRoot.qml")))
            GTEST_SKIP() << "this build has no popup views to show in the panel";
        if (auto missing = TraySandbox::missingRequirement(tray))
            GTEST_FAIL() << "no desktop for the tray test: " << *missing;
        std::string whyNot;
        sandbox = TraySandbox::start(tray, whyNot, background);
        ASSERT_TRUE(sandbox) << whyNot;
    }

    std::optional<ChildProcess> launch(const std::string& log = "tovrin.log", const std::string& executable = TOVRIN_EXECUTABLE)
    {
        auto environment = sandbox->environment();
        environment["QT_QPA_PLATFORM"] = "xcb";
        // The system's D-Bus library keeps a little memory to its end; that is not ours to find.
        environment["ASAN_OPTIONS"] = "detect_leaks=0";
        return ChildProcess::start({"timeout", "300", executable}, sandbox->directory() / log, environment);
    }

    // The application with an update feed, installed as an update leaves it: its updater runs, and
    // its menu checks for updates. Nothing answers at the feed's loopback port.
    std::optional<ChildProcess> launchUpdatable()
    {
        const auto root = sandbox->directory() / "install";
        const auto version = root / "versions" / "1";
        std::filesystem::create_directories(version);
        std::error_code linked;
        std::filesystem::create_hard_link(TOVRIN_WITH_FEED_EXECUTABLE, version / "tovrin", linked);
        if (linked)
            std::filesystem::copy_file(TOVRIN_WITH_FEED_EXECUTABLE, version / "tovrin");
        std::filesystem::create_directory_symlink("versions/1", root / "current");
        return launch("tovrin.log", (root / "current" / "tovrin").string());
    }

    // Checks for updates from the menu, its second item: the update window shows the check.
    std::optional<TraySandbox::Window> checkForUpdates()
    {
        click(3);
        if (!menuShown())
            return std::nullopt;
        sandbox->output({"xdotool", "key", "Down", "Down", "Return"});
        std::optional<TraySandbox::Window> shown;
        waitForService([&] { return (shown = sandbox->window("Software Update", 360)) && shown->mapped; });
        return shown;
    }

    // Whether `window` gets the keyboard.
    bool focused(const std::function<std::optional<TraySandbox::Window>()>& window)
    {
        return waitForService([&] {
            const auto focus = sandbox->output({"xdotool", "getwindowfocus"});
            const auto shown = window();
            return focus && shown && shown->mapped && std::stoul(*focus) == shown->id;
        });
    }

    static bool overlaps(const TraySandbox::Window& a, const TraySandbox::Window& b)
    {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }

    std::optional<TraySandbox::Window> panel() { return sandbox->window("Tovrin", 420); }
    std::optional<TraySandbox::Window> icon() { return sandbox->window("Tovrin", 22); }
    // The tray menu: the application's one window beside the panel and the icon.
    std::optional<TraySandbox::Window> menu()
    {
        for (const auto& window : sandbox->windows("Tovrin"))
            if (window.mapped && window.width != 420 && window.width != 22)
                return window;
        return std::nullopt;
    }
    bool menuShown()
    {
        return waitForService([&] { return menu().has_value(); });
    }
    bool panelShown() { return waitForService([&] { return panel() && panel()->mapped; }); }
    bool panelHidden() { return waitForService([&] { return panel() && !panel()->mapped; }); }

    // The tray icon, once the tray has placed it.
    std::optional<TraySandbox::Window> placedIcon()
    {
        std::optional<TraySandbox::Window> placed;
        waitForService([&] { return (placed = icon()) && placed->mapped && placed->x > 0; });
        return placed;
    }

    // The tray icon's middle, once the tray has placed it.
    std::pair<int, int> iconMiddle()
    {
        const auto placed = placedIcon();
        return placed ? std::pair(placed->x + 11, placed->y + 11) : std::pair(0, 0);
    }

    // Apart from the click before by more than the double-click time, so each one is a click of its own.
    void click(int button)
    {
        const auto [x, y] = iconMiddle();
        sandbox->output({"xdotool", "sleep", "0.6", "mousemove", std::to_string(x), std::to_string(y), "click",
                         std::to_string(button)});
    }

    // The panel's place, once the tray has placed the icon and the panel has followed it. `where`
    // reads the icon's place itself, as it is by then: the tray may move it after showing it.
    bool panelPlaced(const std::function<bool(const TraySandbox::Window&)>& where)
    {
        return waitForService([&] {
            const auto shown = panel();
            return shown && shown->mapped && where(*shown);
        });
    }
    // Whether `where` holds of the icon where it is now.
    bool besideIcon(const std::function<bool(const TraySandbox::Window& icon)>& where)
    {
        const auto placed = icon();
        return placed && placed->mapped && where(*placed);
    }

    // Asks the application for its panel as a second launch does, and answers whether it was heard:
    // it answers from its event loop, once its own launch is over.
    bool launchOver()
    {
        const auto socket = QString::fromStdString((sandbox->directory() / "runtime" / "tovrin.socket").string());
        std::optional<HeldConnection> asking;
        return waitForService([&] {
            if (!asking)
                asking.emplace(socket);
            if (!asking->connected() || !asking->say("reopen\n")) {
                asking.reset();
                return false;
            }
            return true;
        }) && waitForService([&] { return asking->answered(); });
    }

    // Whether the launch's first search has ended: the panel then draws the way to connect by
    // address in its footer, the line above its 24 px bottom margin, here read inside the corners.
    bool searchOver()
    {
        return waitForService([&] {
            auto foot = panel();
            if (!foot || !foot->mapped || foot->height < 100)
                return false;
            foot->x += 34;
            foot->width -= 68;
            foot->y += foot->height - 44;
            foot->height = 20;
            return std::ranges::any_of(sandbox->pixels(*foot), [](std::uint32_t rgb) { return ((rgb >> 8) & 0xff) > 100; });
        });
    }

    std::string log()
    {
        return tovrin::testing::logTail(sandbox->directory() / "tovrin.log") +
               sandbox->output({"xwininfo", "-root", "-tree"}).value_or("");
    }

    std::unique_ptr<TraySandbox> sandbox;
};

TEST_F(TrayTest, XEmbedTrayShowsThePanelBesideTheIconTogglesItAndASecondLaunchReopensIt)
{
    startDesktop(TraySandbox::Tray::xembedTop);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The tray takes the icon in only once the launch has done all it does at once: until then the
    // icon is a window of its own in the screen's corner.
    sandbox->holdTray(true);
    auto app = launch();
    ASSERT_TRUE(app) << log();
    ASSERT_TRUE(launchOver()) << log();
    sandbox->holdTray(false);
    const auto besideTheIcon = [&](const TraySandbox::Window& panel) {
        return panel.x + panel.width == 1276 && besideIcon([&](const auto& icon) { return panel.y == icon.y + 22 + 5; });
    };
    EXPECT_TRUE(panelPlaced(besideTheIcon)) << log();
    // Where it first appeared, not only where it went, and as large as it stays once the launch's
    // search has ended: the panel then shows the way to connect by address.
    const auto first = sandbox->firstMapped("Tovrin", 420);
    ASSERT_TRUE(first) << log();
    EXPECT_TRUE(besideTheIcon(*first)) << "first mapped at " << first->x << "," << first->y << "\n" << log();
    ASSERT_TRUE(searchOver()) << log();
    const auto settled = panel();
    ASSERT_TRUE(settled && settled->mapped) << log();
    EXPECT_EQ(std::tuple(first->x, first->y, first->width, first->height),
              std::tuple(settled->x, settled->y, settled->width, settled->height))
        << "first mapped at " << first->x << "," << first->y << " " << first->width << "x" << first->height
        << ", settled at " << settled->x << "," << settled->y << " " << settled->width << "x" << settled->height;

    click(1);
    EXPECT_TRUE(panelHidden()) << log();
    click(1);
    EXPECT_TRUE(panelShown()) << log();
    click(1);
    ASSERT_TRUE(panelHidden()) << log();

    auto second = launch("second.log");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait(hangGuard), 0);
    EXPECT_TRUE(panelShown()) << log();
    EXPECT_TRUE(app->running());
}

TEST_F(TrayTest, TheInstallationStartsFromItsMenuEntryTurnsLaunchAtLoginOnForItAndAStartAgainShowsThePanel)
{
    startDesktop(TraySandbox::Tray::xembedTop);
    if (IsSkipped() || HasFatalFailure())
        return;
    const UserInstallation installation(sandbox->directory() / "home");
    const auto installLog = sandbox->directory() / "install.log";
    ASSERT_EQ(installation.run({}, installLog, sandbox->environment()), 0) << tovrin::testing::logTail(installLog);
    // The sandbox's paths hold no blank, so the entry's Exec is the launcher's path as it is.
    const auto exec = UserInstallation::exec(installation.menuEntry());
    ASSERT_EQ(exec, installation.launcher().string());

    auto app = launch("tovrin.log", *exec);
    ASSERT_TRUE(app) << log();
    ASSERT_TRUE(panelShown()) << log();
    EXPECT_TRUE(waitForService([&] {
        return UserInstallation::exec(installation.autostartEntry()) == installation.launcher().string() + " --autostart";
    })) << "the autostart entry starts the installation, not the version that an update removes";
    click(1);
    ASSERT_TRUE(panelHidden()) << log();

    auto second = launch("second.log", *exec);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait(hangGuard), 0);
    EXPECT_TRUE(panelShown()) << log();
    EXPECT_TRUE(app->running());
}

TEST_F(TrayTest, XEmbedTrayAtTheBottomGetsThePanelAboveTheIcon)
{
    startDesktop(TraySandbox::Tray::xembedBottom);
    if (IsSkipped() || HasFatalFailure())
        return;
    auto app = launch();
    ASSERT_TRUE(app) << log();
    EXPECT_TRUE(panelPlaced([&](const auto& panel) {
        return besideIcon([&](const auto& icon) { return panel.y + panel.height == icon.y - 5; });
    })) << log();
}

// A tray along a side holds icons above and below ours, and no window manager reserves its strip.
TEST_F(TrayTest, XEmbedTrayAtASideGetsThePanelBesideItsWholeStrip)
{
    const struct {
        TraySandbox::Tray tray;
        const char* name;
    } trays[] = {{TraySandbox::Tray::xembedRight, "right"}, {TraySandbox::Tray::xembedLeft, "left"}};
    for (const auto& tray : trays) {
        SCOPED_TRACE(tray.name);
        startDesktop(tray.tray);
        if (IsSkipped() || HasFatalFailure())
            return;
        auto app = launch();
        ASSERT_TRUE(app) << log();
        const auto strip = sandbox->window("panel", 24);
        ASSERT_TRUE(strip && strip->height > strip->width) << log();
        const auto& t = *strip;
        EXPECT_TRUE(panelPlaced([&](const auto& panel) {
            return !overlaps(panel, t) && panel.x >= 4 && panel.x + panel.width <= 1276;
        })) << "strip at " << t.x << "," << t.y << " " << t.width << "x" << t.height << "\n" << log();
        app.reset();
        sandbox.reset();
    }
}

// The application's panel and tray icon, built as the application builds them, for a device that
// shares more folders than the screen holds. They run in a process of their own on the tray's
// desktop, where the X11 platform is chosen as it starts: PanelOnTheDesktop in this binary, which
// checks there too what the GL renderer of that platform draws of the page.
TEST_F(TrayTest, XEmbedTrayFitsAPanelOfManySharesBelowTheIconScrollsItAndLeavesTheIconItsClick)
{
    startDesktop(TraySandbox::Tray::xembedTop);
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const int shares : {30, 5000}) {
        SCOPED_TRACE(::testing::Message() << shares << " shares");
        auto environment = sandbox->environment();
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["ASAN_OPTIONS"] = "detect_leaks=0";
        environment["TOVRIN_PANEL_SHARES"] = std::to_string(shares);
        const auto output = sandbox->directory() / ("panel-" + std::to_string(shares) + ".log");
        const auto status = ChildProcess::run(
            {"/proc/self/exe", "--gtest_filter=PanelOnTheDesktop.*"}, output, hangGuard, environment);
        // A skipped run ends with 0 too.
        const auto ran = tovrin::testing::fileContents(output);
        EXPECT_EQ(status, 0) << ran;
        EXPECT_NE(ran.find("[  PASSED  ] 3 tests."), std::string::npos) << ran;
        EXPECT_EQ(ran.find("[  SKIPPED ]"), std::string::npos) << ran;
    }
}

TEST_F(TrayTest, XEmbedTrayMenuItsKeyEquivalentAndATerminationSignalQuitTheApplication)
{
    startDesktop(TraySandbox::Tray::xembedTop);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The panel's keys open the same menu at its first item; from there, Up comes round to Quit.
    const auto quitByMenuKey = [&](const char* key) {
        return [&, key](const ChildProcess&) {
            ASSERT_TRUE(focused([&] { return panel(); })) << log();
            sandbox->output({"xdotool", "key", key});
            ASSERT_TRUE(menuShown()) << log();
            sandbox->output({"xdotool", "key", "Up", "Return"});
        };
    };
    const struct {
        const char* name;
        std::function<void(const ChildProcess&)> quit;
        bool updatable = false;
    } ways[] = {
        // The menu opens under the pointer; from its end, the last item is Quit.
        {"the menu",
         [&](const ChildProcess&) {
             click(3);
             // The keys reach the focused panel, which hands them to its open menu; sent before the
             // menu opens, they would be the panel's.
             ASSERT_TRUE(menuShown()) << log();
             sandbox->output({"xdotool", "key", "Up", "Return"});
         }},
        {"Menu on the focused panel", quitByMenuKey("Menu")},
        {"Shift+F10 on the focused panel", quitByMenuKey("shift+F10")},
        {"Ctrl+Q on the focused panel",
         [&](const ChildProcess&) {
             ASSERT_TRUE(focused([&] { return panel(); })) << log();
             sandbox->output({"xdotool", "key", "ctrl+q"});
         }},
        // With the panel hidden, the open menu alone has the keyboard.
        {"Ctrl+Q on the open menu",
         [&](const ChildProcess&) {
             click(1);
             ASSERT_TRUE(panelHidden()) << log();
             click(3);
             ASSERT_TRUE(menuShown()) << log();
             sandbox->output({"xdotool", "key", "ctrl+q"});
         }},
        // The menu's first item opens About, which takes the keyboard.
        {"Ctrl+Q in About",
         [&](const ChildProcess&) {
             click(3);
             ASSERT_TRUE(menuShown()) << log();
             sandbox->output({"xdotool", "key", "Down", "Return"});
             ASSERT_TRUE(focused([&] {
                 const auto about = sandbox->windows("About Tovrin");
                 return about.empty() ? std::nullopt : std::optional(about.front());
             })) << log();
             sandbox->output({"xdotool", "key", "ctrl+q"});
         }},
        {"Ctrl+Q in the update window",
         [&](const ChildProcess&) {
             ASSERT_TRUE(checkForUpdates()) << log();
             ASSERT_TRUE(focused([&] { return sandbox->window("Software Update", 360); })) << log();
             sandbox->output({"xdotool", "key", "ctrl+q"});
         },
         true},
        // As the session's end and `systemctl --user stop` send it; `timeout` hands it on.
        {"SIGTERM", [](const ChildProcess& app) { ::kill(app.pid(), SIGTERM); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto app = way.updatable ? launchUpdatable() : launch();
        ASSERT_TRUE(app) << log();
        ASSERT_TRUE(panelShown()) << log();
        way.quit(*app);
        // Killed by a signal, it would not end with 0.
        EXPECT_EQ(app->wait(hangGuard), 0) << log();
    }
}

// A fresh home has no device and nothing to keep in the keyring, so nothing has used the session
// bus when the session's end takes it away: the application quits all the same.
TEST_F(TrayTest, TheSessionBusGoingAwayEndsTheApplicationBeforeItHasUsedIt)
{
    startDesktop(TraySandbox::Tray::xembedTop);
    if (IsSkipped() || HasFatalFailure())
        return;
    auto app = launch();
    ASSERT_TRUE(app) << log();
    ASSERT_TRUE(placedIcon()) << log();
    sandbox->endBus();
    // Killed by a signal or ended by `timeout`, it would not end with 0.
    EXPECT_EQ(app->wait(hangGuard), 0) << log();
}

// The end of the desktop session takes the display away under the open panel, while its render
// thread draws: the application ends by itself, once, with status 1, neither killed by a signal
// nor torn down by two threads at once.
TEST_F(TrayTest, TheDisplayGoingAwayUnderTheOpenPanelEndsTheApplicationOnce)
{
    startDesktop(TraySandbox::Tray::xembedTop);
    if (IsSkipped() || HasFatalFailure())
        return;
    auto app = launch();
    ASSERT_TRUE(app) << log();
    ASSERT_TRUE(panelShown()) << log();
    sandbox->endDisplay();
    const auto status = app->wait(hangGuard);
    const auto ended = tovrin::testing::fileContents(sandbox->directory() / "tovrin.log");
    EXPECT_EQ(status, 1) << ended;
    std::size_t ends = 0;
    for (auto at = ended.find("The display has gone; ending"); at != std::string::npos;
         at = ended.find("The display has gone; ending", at + 1))
        ++ends;
    EXPECT_EQ(ends, 1u) << ended;
    EXPECT_EQ(ended.find("Sanitizer"), std::string::npos) << ended;
    EXPECT_EQ(ended.find("runtime error"), std::string::npos) << ended;
    // Qt's complaint when exit handlers destroy the GUI thread's objects on another thread.
    EXPECT_EQ(ended.find("from another thread"), std::string::npos) << ended;
}

TEST_F(TrayTest, XEmbedTrayMenuOpensBesideTheIconWithoutCoveringIt)
{
    const struct {
        TraySandbox::Tray tray;
        const char* name;
        std::function<bool(const TraySandbox::Window& menu, const TraySandbox::Window& icon)> beside;
    } trays[] = {
        {TraySandbox::Tray::xembedTop, "top: below the icon",
         [](const auto& menu, const auto& icon) { return menu.y == icon.y + icon.height + 5; }},
        {TraySandbox::Tray::xembedBottom, "bottom: above the icon",
         [](const auto& menu, const auto& icon) { return menu.y + menu.height == icon.y - 5; }},
    };
    for (const auto& tray : trays) {
        SCOPED_TRACE(tray.name);
        startDesktop(tray.tray);
        if (IsSkipped() || HasFatalFailure())
            return;
        auto app = launch();
        ASSERT_TRUE(app) << log();
        ASSERT_TRUE(panelShown()) << log();
        click(3);
        ASSERT_TRUE(menuShown()) << log();
        // Where it first appeared, not only where it is now.
        const auto first = sandbox->firstMapped("Tovrin", menu()->width);
        const auto placed = icon();
        ASSERT_TRUE(first && placed) << log();
        const auto& m = *first;
        const auto& i = *placed;
        EXPECT_TRUE(tray.beside(m, i) && !overlaps(m, i) && m.x + m.width <= 1276)
            << "menu first mapped at " << m.x << "," << m.y << " " << m.width << "x" << m.height << ", icon at " << i.x
            << "," << i.y << "\n"
            << log();
        app.reset();
        sandbox.reset();
    }
}

TEST_F(TrayTest, TheUpdateWindowMapsAtTheCentreOfTheScreen)
{
    startDesktop(TraySandbox::Tray::xembedTop);
    if (IsSkipped() || HasFatalFailure())
        return;
    auto app = launchUpdatable();
    ASSERT_TRUE(app) << log();
    ASSERT_TRUE(panelShown()) << log();
    ASSERT_TRUE(checkForUpdates()) << log();
    const auto first = sandbox->firstMapped("Software Update", 360);
    ASSERT_TRUE(first) << log();
    // No window manager here: the place it maps at is its own.
    EXPECT_EQ(first->x, (1280 - 360) / 2) << log();
    EXPECT_EQ(first->y, (800 - first->height) / 2) << "mapped " << first->height << " high\n" << log();
}

// Contrast as legibility is measured: 1 for one colour, 21 for black on white.
double contrast(std::uint32_t first, std::uint32_t second)
{
    const auto luminance = [](std::uint32_t rgb) {
        double sum = 0;
        for (const auto [shift, weight] : {std::pair(16, 0.2126), std::pair(8, 0.7152), std::pair(0, 0.0722)}) {
            const double channel = ((rgb >> shift) & 0xff) / 255.0;
            sum += weight * (channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double one = luminance(first);
    const double other = luminance(second);
    return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

TEST_F(TrayTest, XEmbedTrayIconStandsOutFromTheTrayOrTakesItsPublishedColour)
{
    struct Case {
        const char* tray;
        std::optional<std::uint32_t> background; // trayer's light theme when none
        std::optional<std::uint32_t> published;
    };
    for (const Case& tray : {Case{"light", std::nullopt, std::nullopt}, Case{"dark", 0x202020, std::nullopt},
                             Case{"publishing its colours", std::nullopt, 0xb00000}}) {
        SCOPED_TRACE(tray.tray);
        startDesktop(TraySandbox::Tray::xembedTop, tray.background);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The tray takes its selection a moment after it starts; the colours go on its window.
        if (tray.published)
            ASSERT_TRUE(waitForService([&] { return sandbox->publishTrayColours(*tray.published); }));
        auto app = launch();
        ASSERT_TRUE(app) << log();
        ASSERT_TRUE(placedIcon()) << log();

        // The icon's corner shows the tray; its drawn colour is the one that differs most from it.
        // Read where the icon is at each look: the tray may move it after showing it.
        std::uint32_t background = 0;
        std::uint32_t drawn = 0;
        const auto look = [&] {
            const auto placed = icon();
            if (!placed || !placed->mapped)
                return false;
            const auto pixels = sandbox->pixels(*placed);
            if (pixels.empty())
                return false;
            background = pixels.front();
            drawn = *std::ranges::max_element(pixels, {}, [&](std::uint32_t pixel) { return contrast(pixel, background); });
            return tray.published ? drawn == *tray.published : contrast(drawn, background) >= 3;
        };
        EXPECT_TRUE(waitForService(look)) << std::hex << "icon 0x" << drawn << " on 0x" << background << "\n" << log();
        app.reset();
        sandbox.reset();
    }
}

TEST_F(TrayTest, StatusNotifierTrayGetsTheItemItsClicksAndItsMenu)
{
    startDesktop(TraySandbox::Tray::statusNotifier);
    if (IsSkipped() || HasFatalFailure())
        return;
    StatusNotifierHostStandIn host(QString::fromStdString(sandbox->busAddress()));
    ASSERT_TRUE(host.registered());
    auto app = launch();
    ASSERT_TRUE(app) << log();

    std::string item;
    const auto registered = [&] {
        const auto items = sandbox->output({"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                                            "--object-path", "/StatusNotifierWatcher", "--method",
                                            "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                            "RegisteredStatusNotifierItems"});
        std::smatch match;
        if (!items || !std::regex_search(*items, match, std::regex("'([^'/]+)")))
            return false;
        item = match[1];
        return true;
    };
    ASSERT_TRUE(waitForService(registered)) << log();
    const auto call = [&](const std::string& path, const std::string& method, std::vector<std::string> arguments) {
        std::vector<std::string> command{"gdbus", "call", "--session", "--dest", item, "--object-path", path,
                                         "--method", method, "--"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return sandbox->output(command);
    };

    // No icon position here: the launch opens top right at once.
    EXPECT_TRUE(panelPlaced([](const auto& panel) { return panel.x + panel.width == 1276 && panel.y == 5; })) << log();
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"100", "5"});
    EXPECT_TRUE(panelHidden()) << log();
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"100", "5"});
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"100", "5"});
    EXPECT_TRUE(panelShown()) << log();

    ASSERT_TRUE(call("/MenuBar", "com.canonical.dbusmenu.AboutToShow", {"0"}));
    const auto layout = call("/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"});
    ASSERT_TRUE(layout);
    std::smatch quit;
    ASSERT_TRUE(std::regex_search(*layout, quit, std::regex("\\(([0-9]+), \\{[^}]*'label': <'Quit Tovrin'>"))) << *layout;
    EXPECT_NE(layout->find("'About Tovrin'"), std::string::npos);
    call("/MenuBar", "com.canonical.dbusmenu.Event", {quit[1], "clicked", "<0>", "0"});
    EXPECT_EQ(app->wait(hangGuard), 0) << log();
}

}
}
