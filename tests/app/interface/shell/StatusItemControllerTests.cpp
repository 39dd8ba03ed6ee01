/*
 * Runs the tray icon's controller against a desktop made of plain fields, and checks its menu, its
 * icon and the panel it opens. A test sets the fixture's fields, then calls controller(), which
 * builds the controller on first use, or panel(), which builds the panel as well. Clicks go in
 * through handleActivation, and the controller's waits pass when timers.advance() is called. State
 * comes from bridge.state, followed by snapshotChanged or updateStatusIcon where something has to
 * notice the change. Focus, exposure and drawn frames come from the window system, so those are
 * polled with eventually().
 */
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/interface/shell/StatusItemController.h"
#include "app/interface/shell/UpdateMenuSource.h"
#include "app/updates/TovrinUpdateUserDriver.h"
#include "app/updates/UpdateWindowView.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/bridge/ManualTimers.h"
#include "tests/app/interface/shell/ShellBridge.h"
#include "tests/app/interface/shell/StandInView.h"
#include "tests/support/ScriptedMainAppService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using platform::loginitems::MainAppService;

// Answers from plain fields read at each call, so a test can change what the menu finds between
// two openings; checks counts the requests that got through.
class ScriptedUpdates final : public UpdateMenuSource {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<std::string> availableUpdateVersion() const override { return available; }
    void checkForUpdates() override { ++checks; }

    bool canCheck = true;
    std::optional<std::string> available;
    int checks = 0;
};

using testing::eventually;

class StatusItemControllerTest : public ::testing::Test {
protected:
    // loginItem is already made when this body runs, as members are initialised first. The
    // replacement goes through a free function and would outlast the fixture, so the destructor
    // takes it back.
    StatusItemControllerTest() { platform::loginitems::replaceMainApp(loginItem); }
    ~StatusItemControllerTest() override { platform::loginitems::replaceMainApp(nullptr); }

    // Built on the first call and returned by the later ones. The lambdas read the fixture's
    // fields when they are called, so icon, cursor and screen can change at any moment, while
    // panelView and panelContext have to be set before the factory builds the panel. After
    // controller_.reset() the next call starts over.
    StatusItemController& controller()
    {
        if (!controller_) {
            controller_ = std::make_unique<StatusItemController>(
                bridge, updates, timers,
                [this] {
                    ++panelsBuilt;
                    return std::make_unique<PopupPanel>(panelView, panelContext);
                },
                [this] { ++quits; },
                StatusItemController::Desktop{
                    .iconGeometry = [this] { return icon; },
                    .trayGeometry = [this] { return tray; },
                    .screens = [this] { return std::vector<PanelScreen>{screen}; },
                    .primaryScreen = [this] { return screen; },
                    .cursor = [this] { return cursor; },
                    .trayAvailable = [this] { return trayAvailable; },
                    .trayReportsPosition = [this] { return trayReportsPosition; },
                });
        }
        return *controller_;
    }
    // Asking for the panel builds it, so a test that expects none yet has to use hasPanel()
    // instead.
    PopupPanel& panel() { return controller().panel(); }
    QRect shownAt() { return panel().geometry(); }

    // Two separate property writes: between them the root has the new width and still the old
    // height.
    void resizeContent(int width, int height)
    {
        panel().rootObject()->setProperty("implicitWidth", width);
        panel().rootObject()->setProperty("implicitHeight", height);
    }

    void click() { controller().handleActivation(QSystemTrayIcon::Trigger); }

    // Gives the focus to another window, as a click elsewhere does.
    void loseFocus()
    {
        // A panel that is not active yet cannot lose the focus, so the gain is awaited first. A
        // failing ASSERT_TRUE leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(eventually([&] { return panel().isActive(); }));
        other.show();
        other.requestActivate();
        ASSERT_TRUE(eventually([&] { return !panel().isActive(); }));
        // Runs what the change of focus has queued, so that the caller can check at once whether
        // the panel hid.
        QCoreApplication::processEvents();
    }

    testing::ShellBridge bridge;
    ScriptedUpdates updates;
    testing::ManualTimers timers;
    std::shared_ptr<tovrin::testing::ScriptedMainAppService> loginItem =
        std::make_shared<tovrin::testing::ScriptedMainAppService>();
    testing::StandInView root{testing::StandInView::panelRoot()};
    // The views the panel loads: the stand-in root, unless a test takes the application's own.
    QUrl panelView = root.url();
    ViewContext viewContext{bridge, timers};
    ViewContext* panelContext = nullptr;
    PanelScreen screen{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
    PanelRect icon{1257, 1, 22, 22};
    PanelRect tray;
    std::optional<PanelRect> cursor;
    bool trayAvailable = true;
    bool trayReportsPosition = true;
    int quits = 0;
    int panelsBuilt = 0;
    QWindow other;
    // Declared last and so destroyed first: its callbacks capture the fixture and read the fields
    // above.
    std::unique_ptr<StatusItemController> controller_;
};

TEST_F(StatusItemControllerTest, TheMenuReadsTheUpdaterAndTheLoginItemEachTimeItOpens)
{
    using Status = MainAppService::Status;
    struct Case {
        Status status;
        std::optional<std::string> available;
        bool canCheck;
        QString updateTitle;
        QString loginTitle;
        bool checked;
        bool loginEnabled;
    };
    // The update item's title follows the available version and its enabled state follows
    // canCheck: the third row has an update and is disabled all the same. Status(7) is none of the
    // four statuses named before it, and gives a login item that is neither checked nor enabled.
    const std::vector<Case> cases{
        {Status::enabled, std::nullopt, true, "Check for Updates…", "Launch at Login", true, true},
        {Status::requiresApproval, "2.1", true, "Update Available…", "Approve Launch at Login…", false, true},
        {Status::notRegistered, "2.1", false, "Update Available…", "Launch at Login", false, true},
        {Status::notFound, std::nullopt, false, "Check for Updates…", "Launch at Login", false, true},
        {Status(7), std::nullopt, true, "Check for Updates…", "Launch at Login Unavailable", false, false},
    };
    auto& menu = controller().menu();
    for (const auto& c : cases) {
        loginItem->scriptedStatus = c.status;
        updates.available = c.available;
        updates.canCheck = c.canCheck;
        // The signal alone makes the menu read its sources again, with no popup on the screen. One
        // controller serves all the rows, so a title or check mark left over from the row before
        // would show.
        Q_EMIT menu.aboutToShow();
        const auto actions = menu.actions();
        ASSERT_EQ(actions.size(), 6);
        EXPECT_EQ(actions[0]->text(), "About Tovrin");
        EXPECT_EQ(actions[1]->text(), c.updateTitle);
        EXPECT_EQ(actions[1]->isEnabled(), c.canCheck);
        EXPECT_TRUE(actions[2]->isSeparator());
        EXPECT_EQ(actions[3]->text(), c.loginTitle) << int(c.status);
        EXPECT_EQ(actions[3]->isChecked(), c.checked) << int(c.status);
        EXPECT_EQ(actions[3]->isEnabled(), c.loginEnabled) << int(c.status);
        EXPECT_TRUE(actions[4]->isSeparator());
        EXPECT_EQ(actions[5]->text(), "Quit Tovrin");
        EXPECT_EQ(actions[5]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
}

TEST_F(StatusItemControllerTest, MenuItemsReachTheUpdaterTheStateAndQuit)
{
    // The actions are there before the menu has ever opened, in the order the test above checks: 1
    // is the update item, 3 the login item, 5 the quit.
    const auto actions = controller().menu().actions();
    actions[1]->trigger();
    EXPECT_EQ(updates.checks, 1);
    actions[3]->trigger();
    EXPECT_EQ(bridge.runs, 1);  // the login item is changed on the state's thread
    actions[5]->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusItemControllerTest, QuitsKeyQuitsFromEveryWindowOfTheApplication)
{
    // Left open at the end, the update window is closed as the application closes it at exit: with
    // its driver. The leak check at this binary's exit finds whatever it left.
    tovrin::updates::TovrinUpdateUserDriver updateDriver(tovrin::updates::UpdateWindowView::factory());
    const struct {
        const char* name;
        std::function<QWindow*()> open;
    } windows[] = {
        {"the panel",
         [&] {
             click();
             return static_cast<QWindow*>(&panel());
         }},
        {"About",
         [&] {
             // The action hands back no window, so About is looked up by its title among the
             // visible top-level widgets. If there is none, the null pointer fails the ASSERT_TRUE
             // in the loop below.
             controller().menu().actions()[0]->trigger();
             for (auto* widget : QApplication::topLevelWidgets())
                 if (widget->isVisible() && widget->windowTitle() == "About Tovrin")
                     return widget->windowHandle();
             return static_cast<QWindow*>(nullptr);
         }},
        {"the update window",
         [&] {
             updateDriver.showStartFailure(platform::updates::UpdaterError("Updates are off.", "Try later."));
             auto* view = qobject_cast<tovrin::updates::UpdateWindowView*>(updateDriver.windowController()->view());
             return view ? static_cast<QWindow*>(view->window()) : nullptr;
         }},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        quits = 0;
        auto* opened = window.open();
        ASSERT_TRUE(opened);
        // As the window system hands a key to the window that has the keyboard.
        ASSERT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == opened; }));
        // A key press made by hand has to bring its text along: Ctrl+Q gives the control character
        // 0x11, which is 17, Q being the 17th letter. It is sent to the window itself, so the quit
        // has to be reachable from that window.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
        QCoreApplication::sendEvent(opened, &press);
        EXPECT_EQ(quits, 1);
    }
}

TEST_F(StatusItemControllerTest, TheMenuOpensBesideTheIconAtTheEdgeOfItsTrayElseAtThePointer)
{
    // Qt keeps a menu on the screen it really has, so the desktop here is that screen.
    const QRect real = QGuiApplication::primaryScreen()->geometry();
    screen = {{real.x(), real.y(), real.width(), real.height()}, {real.x(), real.y(), real.width(), real.height()}};
    // The gap between icon and menu is 5. Below a top icon at y 1 and 22 high, the menu starts at
    // 1 + 22 + 5 = 28. Above a bottom icon that starts 23 before the screen's end, the menu ends
    // 28 before it. With no icon position, the menu's corner is the pointer's place.
    const struct {
        const char* tray;
        PanelRect icon;
        std::function<bool(const QRect& menu)> where;
    } trays[] = {
        {"top", {real.width() - 23, 1, 22, 22}, [](const QRect& menu) { return menu.y() == 1 + 22 + 5; }},
        {"bottom", {real.width() - 23, real.height() - 23, 22, 22},
         [&](const QRect& menu) { return menu.y() + menu.height() == real.height() - 23 - 5; }},
        {"none known", {}, [](const QRect& menu) { return menu.topLeft() == QPoint(40, 50); }},
    };
    cursor = PanelRect{40, 50, 0, 0};
    for (const auto& tray : trays) {
        SCOPED_TRACE(tray.tray);
        icon = tray.icon;
        controller().handleActivation(QSystemTrayIcon::Context);
        auto& menu = controller().menu();
        ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
        const QRect shown = menu.geometry();
        EXPECT_TRUE(tray.where(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        EXPECT_FALSE(shown.intersects(QRect(icon.x, icon.y, icon.width, icon.height)));
        // QRect::right() is the last column inside the rectangle. On a screen 1280 wide from x 0
        // it is 1279, so the menu may reach column 1275, which leaves 4 columns free.
        EXPECT_LE(shown.right(), real.right() - 4);
        menu.hide();
    }
}

TEST_F(StatusItemControllerTest, ThePanelIsBuiltTheFirstTimeItIsAskedForAndThenKept)
{
    const struct {
        const char* name;
        std::function<void()> ask;
    } firstAsks[] = {
        {"a click", [&] { click(); }},
        {"a presentation", [&] { controller().presentPanelWhenReady(); }},
    };
    for (const auto& first : firstAsks) {
        SCOPED_TRACE(first.name);
        controller_.reset();
        panelsBuilt = 0;
        // The icon, its menu and its alert need no panel.
        Q_EMIT controller().menu().aboutToShow();
        // Flipped rather than set, so that both rounds give the icon a change to show: the
        // bridge's state outlives the controller that is reset.
        bridge.state.allSavedDevicesDisconnected = !bridge.state.allSavedDevicesDisconnected;
        controller().updateStatusIcon();
        controller().handleActivation(QSystemTrayIcon::Context);
        EXPECT_FALSE(controller().hasPanel());
        EXPECT_EQ(panelsBuilt, 0);

        first.ask();
        EXPECT_TRUE(controller().hasPanel());
        EXPECT_TRUE(panel().isVisible());
        // The icon ends at 1 + 22 = 23, and a gap of 5 puts the panel at y 28. Centred under the
        // icon it would run off the screen, so it stops 4 short of the right edge: 1280 - 4 - 420
        // = 856.
        EXPECT_EQ(shownAt(), QRect(856, 28, 420, 300));
        click();
        click();
        controller().presentPanelWhenReady();
        EXPECT_TRUE(panel().isVisible());
        EXPECT_EQ(panelsBuilt, 1);
    }
}

TEST_F(StatusItemControllerTest, ALeftClickTogglesThePanelBesideTheIconAndOtherClicksDoNot)
{
    controller().handleActivation(QSystemTrayIcon::Context);
    controller().handleActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(panel().isVisible());

    click();
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(shownAt(), QRect(856, 28, 420, 300));
    EXPECT_EQ(bridge.runs, 1);  // the probe of the unidentified saved devices

    // No time passes on the timers between these clicks: a click that hides the panel does not
    // hold back the next one, as a loss of focus does.
    click();
    EXPECT_FALSE(panel().isVisible());
    click();
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(shownAt(), QRect(856, 28, 420, 300));
}

TEST_F(StatusItemControllerTest, WithoutAnIconPositionAClickOpensAtTheCursorAndStaysAnchoredThere)
{
    icon = {};
    cursor = PanelRect{600, 780, 0, 0};
    click();
    EXPECT_TRUE(panel().isVisible());
    // The pointer is near the bottom, so the panel stands above it: its lower edge is 780 - 5 =
    // 775 and its top 775 - 300 = 475. The left edge is the pointer's x.
    EXPECT_EQ(shownAt(), QRect(600, 475, 420, 300));

    // The content grows after the pointer moved on: the panel keeps the place it opened from.
    cursor = PanelRect{20, 20, 0, 0};
    resizeContent(420, 400);
    timers.advance(PanelGlide::duration);
    // The lower edge is still 775, so a height of 400 gives 775 - 400 = 375.
    EXPECT_EQ(shownAt(), QRect(600, 375, 420, 400));
}

// The frames a shown panel takes as its content changes: the screen that goes passes through sizes
// of its own on its way out, and the new one's size is reached in steps, the edge at the tray kept.
TEST_F(StatusItemControllerTest, AShownPanelGlidesToItsContentsSizeThroughNoPassingOne)
{
    icon = {1257, 777, 22, 22};
    controller().presentPanelWhenReady();
    // The icon's top is at 777, so the panel ends 5 above it, at 772, and starts at 772 - 300 =
    // 472. Each frame below has to keep that lower edge of 772.
    ASSERT_EQ(shownAt(), QRect(856, 472, 420, 300));

    std::vector<QRect> frames;
    // The height of 1 is the passing size. It gives way to 500 before any timer moves, so no
    // recorded frame may be lower than the 300 the panel had.
    resizeContent(420, 1);
    frames.push_back(shownAt());
    resizeContent(420, 500);
    frames.push_back(shownAt());
    // The condition includes duration itself, so the loop takes one step beyond the glide: a glide
    // of exactly 10 steps gets 11.
    for (auto waited = 0ms; waited <= PanelGlide::duration; waited += PanelGlide::step) {
        timers.advance(PanelGlide::step);
        frames.push_back(shownAt());
    }
    EXPECT_EQ(frames.back(), QRect(856, 272, 420, 500));
    std::set<int> heights;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto& frame = frames[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(frame.x(), 856);
        EXPECT_EQ(frame.y() + frame.height(), 772);
        EXPECT_GE(frame.height(), 300);
        if (index > 0)
            EXPECT_GE(frame.height(), frames[index - 1].height());
        heights.insert(frame.height());
    }
    // More than four means at least five different heights. 300 and 500 can be two of them, so
    // three or more lie in between.
    EXPECT_GT(heights.size(), 4u) << "the panel jumped to its new size";

    // Hidden, it is put in place at once when it shows again.
    click();
    resizeContent(420, 350);
    click();
    // No timer moves after the click, so there was no glide: 772 - 350 = 422 holds from the start.
    EXPECT_EQ(shownAt(), QRect(856, 422, 420, 350));
}

TEST_F(StatusItemControllerTest, APanelWithNothingToShowStaysHiddenAndItsPresentationPending)
{
    icon = {};
    controller().presentPanelWhenReady();
    // The presentation is still waiting for an icon position when the content shrinks to nothing.
    // The end of the wait then has no panel worth showing, and a click does not force one open
    // either.
    resizeContent(0, 0);
    timers.advance(StatusItemController::anchorWait);
    EXPECT_FALSE(panel().isVisible());
    click();
    EXPECT_FALSE(panel().isVisible());

    resizeContent(420, 300);
    controller().presentPanelWhenReady();
    timers.advance(StatusItemController::anchorWait);
    EXPECT_TRUE(panel().isVisible());
}

TEST_F(StatusItemControllerTest, APresentationWaitsForTheIconThenFollowsItThenFallsBack)
{
    const auto placedIcon = icon;
    icon = {};
    controller().presentPanelWhenReady();
    EXPECT_FALSE(panel().isVisible());
    // This retry finds no icon and has to lead to another, which finds the one put back below.
    timers.advance(StatusItemController::anchorRetry);
    EXPECT_FALSE(panel().isVisible());

    icon = placedIcon;
    timers.advance(StatusItemController::anchorRetry);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(shownAt(), QRect(856, 28, 420, 300));

    // The tray moves the icon to the bottom: the visible panel follows.
    icon = {1257, 777, 22, 22};
    // One retry to notice that the icon has moved, then a whole glide to carry the panel from y 28
    // to 777 - 5 - 300 = 472.
    timers.advance(StatusItemController::anchorRetry + PanelGlide::duration);
    EXPECT_EQ(shownAt(), QRect(856, 472, 420, 300));

    // The following ends, and its timer with it.
    timers.advance(StatusItemController::anchorWait);
    EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST_F(StatusItemControllerTest, APresentationWithoutAnIconPositionOpensTopRightAfterTheWait)
{
    icon = {};
    controller().presentPanelWhenReady();
    // Stopping 1ms short and then adding it pins the fallback to the exact end of the wait.
    timers.advance(StatusItemController::anchorWait - 1ms);
    EXPECT_FALSE(panel().isVisible());
    timers.advance(1ms);
    EXPECT_TRUE(panel().isVisible());
    // With no icon to stand beside, the panel keeps 4 from the right edge, 1280 - 4 - 420 = 856,
    // and 5 from the top.
    EXPECT_EQ(shownAt(), QRect(856, 5, 420, 300));
}

// Where no icon position will ever come, a presentation has nothing to wait for.
TEST_F(StatusItemControllerTest, WithoutATrayOrItsIconPositionThePanelShowsAtOnceWhereItLastOpened)
{
    icon = {};
    trayReportsPosition = false;
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "a tray that tells no icon position" : "no tray");
        trayAvailable = tray;
        cursor = std::nullopt;
        // A new controller remembers no place, so each round starts with the top right corner
        // again instead of where the round before last opened.
        controller_.reset();
        controller().presentPanelWhenReady();
        EXPECT_TRUE(panel().isVisible());
        EXPECT_EQ(shownAt(), QRect(856, 5, 420, 300));
        EXPECT_EQ(timers.pendingCount(), 0u);

        // This click only hides the panel. The next one opens it at the pointer, and that is the
        // place the presentation further down has to return to.
        click();
        cursor = PanelRect{600, 780, 0, 0};
        click();
        ASSERT_EQ(shownAt(), QRect(600, 475, 420, 300));
        click();
        ASSERT_FALSE(panel().isVisible());

        // A second launch asks for the panel, the pointer elsewhere by then.
        cursor = PanelRect{20, 20, 0, 0};
        controller().presentPanelWhenReady();
        EXPECT_TRUE(panel().isVisible());
        EXPECT_EQ(shownAt(), QRect(600, 475, 420, 300));
        EXPECT_EQ(timers.pendingCount(), 0u);
    }
}

// The size of the window when the window system first shows it.
class FirstExpose final : public QObject {
public:
    // QObject's destructor takes the filter off again, so the window may outlive this object, as
    // the fixture's panel does.
    explicit FirstExpose(QWindow& window) : window_(window) { window.installEventFilter(this); }
    std::optional<QSize> size;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // An expose event also comes when a window goes out of sight, hence isExposed(), and !size
        // keeps the first size against later ones. The filter returns false in any case, so that
        // the window still gets the event and draws.
        if (event->type() == QEvent::Expose && window_.isExposed() && !size)
            size = window_.size();
        return false;
    }

private:
    QWindow& window_;
};

// Nothing is laid out in a hidden window: what changed in the screens meanwhile must be by the
// time it maps, or the first frame shows the panel at its old size.
TEST_F(StatusItemControllerTest, ThePanelMapsAtTheSizeOfWhatItShows)
{
    panelView = PopupPanel::rootView();
    panelContext = &viewContext;
    bridge.state.initialDiscoveryInProgress = true;
    // Builds the panel, still hidden, while the search runs, so that its views are made in the
    // state that changes next.
    panel();
    // The search ends before the panel first shows: the list's scan button and footer appear.
    bridge.state.initialDiscoveryInProgress = false;
    Q_EMIT viewContext.snapshotChanged();

    FirstExpose first(panel());
    bool swapped = false;
    // Serves only as the connection's context. Declared after swapped, it is destroyed before it
    // and cuts the connection, while the panel lives on in the fixture and could still swap
    // frames.
    QObject frames;
    QObject::connect(&panel(), &QQuickWindow::frameSwapped, &frames, [&] { swapped = true; });
    controller().presentPanelWhenReady();
    // Exposure comes before the first drawing. Waiting for a swapped frame too gives a late resize
    // the time to happen, and the comparison with first.size below would then fail.
    ASSERT_TRUE(eventually([&] { return first.size && swapped; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel().size(), panel().contentSize());
    EXPECT_EQ(*first.size, panel().size());
}

// The launch's panel shows during the first search; a panel above the icon would jump if it grew.
TEST_F(StatusItemControllerTest, ThePanelKeepsTheSizeItMappedAtWhenTheSearchEndsAndARescanRuns)
{
    panelView = PopupPanel::rootView();
    panelContext = &viewContext;
    bridge.state.initialDiscoveryInProgress = true;
    FirstExpose first(panel());
    int frames = 0;
    QObject counting;
    QObject::connect(&panel(), &QQuickWindow::frameSwapped, &counting, [&] { ++frames; });
    controller().presentPanelWhenReady();
    ASSERT_TRUE(eventually([&] { return first.size && frames > 0; }));

    const struct {
        const char* name;
        std::function<void(StateSnapshot&)> change;
    } steps[] = {
        {"the search ends", [](StateSnapshot& state) { state.initialDiscoveryInProgress = false; }},
        {"a rescan runs", [](StateSnapshot& state) { state.scanning = true; }},
        {"the rescan ends", [](StateSnapshot& state) { state.scanning = false; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(bridge.state);
        Q_EMIT viewContext.snapshotChanged();
        const int seen = frames;
        // One frame may have been under way when the state changed, so two more are awaited: with
        // 3 seen, the wait ends at 5.
        ASSERT_TRUE(eventually([&] { return frames > seen + 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(panel().size(), *first.size);
    }
}

// A saved device that appears opens its page in the shown panel. The page is made in steps, its
// first one before it knows its device; the panel takes none of their sizes on its way to the page's.
TEST_F(StatusItemControllerTest, APageThatOpensInTheShownPanelLendsItNoneOfTheSizesItIsBuiltThrough)
{
    panelView = PopupPanel::rootView();
    panelContext = &viewContext;
    bridge.state.initialDiscoveryInProgress = false;
    controller().presentPanelWhenReady();
    ASSERT_TRUE(eventually([&] { return panel().isExposed(); }));
    const int listHeight = panel().height();

    std::vector<int> heights;
    QObject watching;
    QObject::connect(&panel(), &QWindow::heightChanged, &watching, [&](int height) { heights.push_back(height); });
    Device device;
    device.id = "kelpa";
    device.name = "Living Room";
    device.host = "10.0.0.5";
    device.reachability = DeviceReachability::online;
    device.saved = true;
    device.connection = ConnectionState::notAuthenticated;
    bridge.state.devices = {device};
    Q_EMIT viewContext.snapshotChanged();
    // Each round lets the event loop build more of the page and then moves the glide by a step, so
    // the two overlap. Twice the duration leaves room for a glide that starts late or gets a new
    // target.
    for (auto waited = 0ms; waited <= 2 * PanelGlide::duration; waited += PanelGlide::step) {
        QCoreApplication::processEvents();
        timers.advance(PanelGlide::step);
    }
    // Proves that the page opened at all; a panel that stayed on its list would pass the checks of
    // its heights as well.
    ASSERT_NE(panel().rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail")), nullptr);
    EXPECT_EQ(panel().size(), panel().contentSize());
    // The lower of the two end heights is the floor. Between a list of 300 and a page of 500
    // nothing under 300 is allowed; with a page of 250 the floor would be 250.
    for (const int height : heights)
        EXPECT_GE(height, std::min(listHeight, panel().height())) << "a passing size";
}

TEST_F(StatusItemControllerTest, FocusLossHidesThePanelAndTheClickThatTookTheFocusDoesNotReopenIt)
{
    click();
    loseFocus();
    EXPECT_FALSE(panel().isVisible());

    // Counted from the loss of focus: a click after 100ms is still taken for the one that moved
    // the focus, while one after 100 + 400 = 500ms is a click of its own.
    timers.advance(100ms);
    click();
    EXPECT_FALSE(panel().isVisible());

    timers.advance(400ms);
    click();
    EXPECT_TRUE(panel().isVisible());
}

TEST_F(StatusItemControllerTest, FocusLossLeavesThePanelOpenWhileWorkRunsOrADialogOrTheMenuIsOpen)
{
    // The reasons to stay open come one at a time: running work, then sheetOpen on the view's
    // root, then the open menu. The last loss of focus has none of them and hides the panel.
    bridge.state.isBusy = true;
    click();
    loseFocus();
    EXPECT_TRUE(panel().isVisible());
    // Kept open, it stays when the work ends.
    bridge.state.isBusy = false;
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel().isVisible());

    panel().rootObject()->setProperty("sheetOpen", true);
    // The panel stayed visible but is no longer active, and it has to be active again before it
    // can lose the focus once more.
    panel().requestActivate();
    loseFocus();
    EXPECT_TRUE(panel().isVisible());

    panel().rootObject()->setProperty("sheetOpen", false);
    panel().requestActivate();
    ASSERT_TRUE(eventually([&] { return panel().isActive(); }));
    // The menu itself has to take the focus here, so loseFocus(), which gives it to another
    // window, would not do.
    controller().menu().popup(QPoint(1200, 30));
    ASSERT_TRUE(eventually([&] { return !panel().isActive(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel().isVisible());

    controller().menu().hide();
    panel().requestActivate();
    loseFocus();
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(StatusItemControllerTest, FocusLossWaitsForTheBusyStateOfTheClickThatTookTheFocus)
{
    click();
    // The state thread has not yet answered for the click's work when the focus moves.
    bridge.holdCompletions = true;
    // The queued events have run by the time this returns, and the panel is still up: the decision
    // to hide waits for the bridge's answer.
    loseFocus();
    EXPECT_TRUE(panel().isVisible());
    bridge.state.isBusy = true;
    // The answer arrives with the busy flag set, so the panel stays. In the second round the flag
    // is clear, and the same answer hides it.
    bridge.completeHeld();
    EXPECT_TRUE(panel().isVisible());

    bridge.state.isBusy = false;
    panel().requestActivate();
    loseFocus();
    bridge.completeHeld();
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(StatusItemControllerTest, TheIconShowsItsAlertExactlyWhileEverySavedDeviceIsOutOfReach)
{
    // Copies of a QIcon share its cache key, while an icon built anew gets another. The last check
    // therefore also asks for the very icon that was there at first, not for one that merely looks
    // the same.
    const auto normal = controller().trayIcon().icon().cacheKey();
    bridge.state.allSavedDevicesDisconnected = true;
    controller().updateStatusIcon();
    const auto alert = controller().trayIcon().icon().cacheKey();
    EXPECT_NE(alert, normal);
    bridge.state.allSavedDevicesDisconnected = false;
    controller().updateStatusIcon();
    EXPECT_EQ(controller().trayIcon().icon().cacheKey(), normal);
}

// The tray's menu by keyboard alone, from whatever has the panel's focus: the application's own
// views, whose text field takes most keys.
TEST_F(StatusItemControllerTest, MenuAndShiftF10OnThePanelOpenTheTraysMenuReadyForTheArrowKeys)
{
    panelView = PopupPanel::rootView();
    panelContext = &viewContext;
    // Hands a press and its release straight to the object, past the window system, so the caller
    // has to make sure first that the target is open and ready.
    const auto send = [](QObject& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(&target, &up);
    };
    const struct {
        const char* pressed;
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Menu", Qt::Key_Menu, Qt::NoModifier}, {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}};
    updates.available = "2.1";
    click();
    ASSERT_TRUE(eventually([&] { return panel().isActive() && panel().activeFocusItem(); }));
    // Called by name, as the function belongs to the QML view. The wait after it makes sure that
    // the text field holds the focus, since the keys must get past it.
    QMetaObject::invokeMethod(panel().rootObject()->findChild<QObject*>(QStringLiteral("popup")), "showAddressConnection");
    ASSERT_TRUE(eventually([&] { return panel().activeFocusItem()->objectName() == QLatin1String("addressField"); }));
    auto& menu = controller().menu();
    for (const auto& pressed : keys) {
        SCOPED_TRACE(pressed.pressed);
        const int checks = updates.checks;
        send(panel(), pressed.key, pressed.modifiers);
        ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
        EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Update Available…")) << "as the tray's menu reads";
        EXPECT_EQ(menu.activeAction(), menu.actions()[0]) << "About, where the arrow keys start";
        // Down goes from About at 0 to the update item at 1, and Return triggers it, so the
        // updater's count has to rise by one.
        send(menu, Qt::Key_Down);
        send(menu, Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return !menu.isVisible(); }));
        EXPECT_EQ(updates.checks, checks + 1);
        EXPECT_TRUE(panel().isVisible());
        // The menu had the keyboard, so the panel is made active again before the next pair of
        // keys.
        panel().requestActivate();
        ASSERT_TRUE(eventually([&] { return panel().isActive(); }));
    }
}

TEST_F(StatusItemControllerTest, ARightClickOnThePanelBackgroundAsksForTheMenu)
{
    bool asked = false;
    QObject::connect(&panel(), &PopupPanel::menuRequested, [&] { asked = true; });
    // Invoking the signal by name emits it from the view's root, and the panel has to pass it on
    // as its own menuRequested.
    QMetaObject::invokeMethod(panel().rootObject(), "menuRequested");
    EXPECT_TRUE(asked);
}

}
}
