#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PlacedTrayIcon.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/interface/shell/StatusItemController.h"
#include "app/interface/shell/UpdateMenuSource.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/bridge/FakeStateBridge.h"
#include "tests/app/interface/bridge/SharingDevice.h"
#include "tests/support/ChildProcess.h"

#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QQuickItem>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using testing::eventually;

class NoUpdates final : public UpdateMenuSource {
public:
    bool canCheckForUpdates() const override { return false; }
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override {}
};

// Moves the pointer there and presses `button` once (4 and 5 are the wheel).
void click(QPoint at, int button)
{
    const auto log = std::filesystem::temp_directory_path() / "panel-on-the-desktop-xdotool.log";
    ASSERT_EQ(tovrin::testing::ChildProcess::run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()),
                                                  "click", std::to_string(button)},
                                                 log),
              0);
}

// Types `key` (an X key name) into the focused window.
void typeKey(const char* key)
{
    const auto log = std::filesystem::temp_directory_path() / "panel-on-the-desktop-xdotool.log";
    ASSERT_EQ(tovrin::testing::ChildProcess::run({"xdotool", "key", key}, log), 0);
}

// Whether a focus ring is drawn below `item`.
bool ringShown(const QQuickItem& item)
{
    for (const auto* child : item.childItems()) {
        if (child->objectName() == QLatin1String("focusRing") && child->isVisible())
            return true;
        if (ringShown(*child))
            return true;
    }
    return false;
}

QRect onScreen(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()))
        .translated(item.window()->position())
        .toAlignedRect();
}

// The state of one signed-in device that shares TOVRIN_PANEL_SHARES folders, for the panel in the
// process TrayTest starts on its desktop, where the X11 platform is chosen as the process starts.
class PanelOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto shares = qEnvironmentVariableIntValue("TOVRIN_PANEL_SHARES");
        if (shares == 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "run by TrayTest on a desktop of its own";
        bridge.state = testing::sharingDevice(shares);
    }

    testing::FakeStateBridge bridge;
    ViewContext context{bridge, Timers::real()};
};

// The application's tray icon and panel.
TEST_F(PanelOnTheDesktop, ManySharesFitBelowTheIconScrollAndLeaveTheIconItsClick)
{
    NoUpdates updates;
    StatusItemController controller(
        bridge, updates, Timers::real(), [&] { return std::make_unique<PopupPanel>(PopupPanel::rootView(), &context); },
        [] {});
    controller.presentPanelWhenReady();

    auto& panel = controller.panel();
    QRect icon;
    ASSERT_TRUE(eventually([&] {
        const auto placed = placedTrayIcon();
        icon = placed ? placed->icon : QRect();
        return !icon.isEmpty() && panel.isExposed() && panel.y() == icon.y() + icon.height() + 5;
    })) << "panel at " << panel.x() << "," << panel.y() << ", icon at " << icon.x() << "," << icon.y();

    // Below the icon, within the screen's margin, shorter than its content, its footer in it.
    const auto area = panel.screen()->availableGeometry();
    EXPECT_EQ(panel.width(), 420);
    EXPECT_LE(panel.geometry().bottom(), area.bottom() - 4);
    EXPECT_LT(panel.height(), panel.contentSize().height());
    EXPECT_FALSE(panel.geometry().intersects(icon));
    auto* root = panel.rootObject();
    auto* footer = root->findChild<QQuickItem*>(QStringLiteral("footer"));
    auto* scroll = root->findChild<QQuickItem*>(QStringLiteral("pageScroll"));
    ASSERT_TRUE(footer && scroll);
    EXPECT_TRUE(panel.geometry().contains(onScreen(*footer))) << "the footer is cut off";

    // Once the keyboard moved the focus, a click of the pointer draws no ring: neither on the gear
    // it clicks nor on the switch of the page that the gear opens. The window system's own events,
    // whose first press after the pointer came in may not reach the window as the others do.
    typeKey("Tab");
    ASSERT_TRUE(eventually([&] { return ringShown(*root); })) << "the keyboard's focus shows no ring";
    auto* gear = root->findChild<QQuickItem*>(QStringLiteral("browserSettingsButton"));
    ASSERT_TRUE(gear);
    click(onScreen(*gear).center(), 1);
    ASSERT_TRUE(eventually([&] {
        return panel.activeFocusItem() && panel.activeFocusItem()->objectName() == QLatin1String("httpsSwitch");
    })) << "the gear did not open the settings";
    EXPECT_FALSE(ringShown(*root)) << "a click drew the ring";
    auto* back = root->findChild<QQuickItem*>(QStringLiteral("backButton"));
    ASSERT_TRUE(back);
    click(onScreen(*back).center(), 1);
    ASSERT_TRUE(eventually([&] { return testing::shareRowsMade(*root) > 5; })) << "Back did not return to the shares";

    // Rows are made for what the panel shows, whatever the number of shares.
    const auto rows = testing::shareRowsMade(*root);
    EXPECT_GT(rows, 5);
    EXPECT_LT(rows, 60);

    // The wheel over the page's middle scrolls it.
    auto* view = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(view);
    const auto middle = onScreen(*scroll).center();
    for (int turn = 0; turn < 3; ++turn)
        click(middle, 5);
    EXPECT_TRUE(eventually([&] { return view->property("contentY").toDouble() > 0; })) << "the wheel did not scroll";

    // The icon is still there to be clicked, and its click hides the panel.
    click(icon.center(), 1);
    EXPECT_TRUE(eventually([&] { return !panel.isVisible(); })) << "a click on the icon left the panel shown";
}

// The dividers shown below `item` whose row is in `view`; a list's rows are not its QObject children.
void collectDividers(QQuickItem& item, const QRectF& view, std::vector<QPoint>& dividers)
{
    if (item.objectName() == QLatin1String("rowDivider") && item.isVisible()) {
        const QPoint at = item.mapToScene(QPointF(item.width() / 2, 0)).toPoint();
        if (view.contains(at + QPoint(0, 2)))
            dividers.push_back(at);
    }
    for (auto* child : item.childItems())
        collectDividers(*child, view, dividers);
}

// The GL renderer, which draws the whole window for each of the badge's frames, gets the resting
// page from a picture drawn once: the hairlines between its rows are in that picture too, where a
// line half a pixel high fell between two rows of pixels.
TEST_F(PanelOnTheDesktop, TheRowsDividersShowUnderTheBreathingBadge)
{
    PopupPanel panel(PopupPanel::rootView(), &context);
    // As high as its content, up to a screen's share.
    const auto fit = [&panel] { panel.resize(420, std::min(panel.contentSize().height(), 600)); };
    QObject::connect(&panel, &PopupPanel::contentSizeChanged, &panel, fit);
    fit();
    panel.show();
    auto* root = panel.rootObject();
    std::size_t inView = 0;
    std::vector<int> missing;
    const bool shown = eventually([&] {
        auto* badge = root->findChild<QQuickItem*>(QStringLiteral("badge"));
        auto* scroll = root->findChild<QQuickItem*>(QStringLiteral("pageScroll"));
        if (!panel.isExposed() || !badge || !badge->isVisible() || !scroll)
            return false;
        // Grabbed first: the grab lays the scene out, which may still move the rows of a page
        // that is filling in, and the dividers are looked for where that frame drew them.
        const QImage frame = panel.grabWindow();
        std::vector<QPoint> dividers;
        collectDividers(*panel.contentItem(), scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height())),
                        dividers);
        inView = dividers.size();
        missing.clear();
        for (const auto at : dividers) {
            // Against the row beneath it, on which it lies.
            const QColor line = frame.pixelColor(at);
            const QColor row = frame.pixelColor(at + QPoint(0, 2));
            if (std::abs(line.red() - row.red()) + std::abs(line.green() - row.green()) <= 8)
                missing.push_back(at.y());
        }
        return inView >= 3 && missing.empty();
    });
    EXPECT_TRUE(shown) << inView << " dividers in view, none drawn at y " << ::testing::PrintToString(missing);
}

// Whether `item` is drawn into the layer of an item above it.
bool insideLayer(const QQuickItem& item)
{
    for (const auto* above = item.parentItem(); above; above = above->parentItem())
        if (const auto* layer = above->property("layer").value<QObject*>(); layer && layer->property("enabled").toBool())
            return true;
    return false;
}

void collectRotations(QQuickItem& item, std::map<QQuickItem*, qreal>& rotations)
{
    rotations[&item] = item.rotation();
    for (auto* child : item.childItems())
        collectRotations(*child, rotations);
}

// The progress indicators shown below `item`: what turns in them follows their `phase`.
void collectSpinners(QQuickItem& item, std::vector<QQuickItem*>& spinners)
{
    if (item.isVisible() && item.property("phase").isValid() && item.property("running").isValid())
        spinners.push_back(&item);
    for (auto* child : item.childItems())
        collectSpinners(*child, spinners);
}

// The items that turn when every spinner in `window` turns half a round.
std::vector<QQuickItem*> turnSpinners(QQuickWindow& window)
{
    std::map<QQuickItem*, qreal> before;
    collectRotations(*window.contentItem(), before);
    std::vector<QQuickItem*> spinners;
    collectSpinners(*window.contentItem(), spinners);
    for (auto* spinner : spinners)
        spinner->setProperty("phase", std::fmod(spinner->property("phase").toDouble() + 0.5, 1.0));
    std::map<QQuickItem*, qreal> after;
    collectRotations(*window.contentItem(), after);
    std::vector<QQuickItem*> turned;
    for (const auto& [item, rotation] : after)
        if (!before.contains(item) || before.at(item) != rotation)
            turned.push_back(item);
    return turned;
}

QRectF inScene(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

// While the badge breathes the GL renderer draws the resting page once into a layer, and
// whatever moves inside it would have the whole page drawn again at each of its frames: a share's
// spinner turns above the layer instead, where it stands on the page and cut where the page cuts
// it.
TEST_F(PanelOnTheDesktop, ASpinnerTurnsOutsideTheRestingPagesLayerWhereThePageShowsIt)
{
    auto& device = bridge.state.devices.front();
    std::vector<Share> shares(device.shares.begin(), device.shares.end());
    shares.front().status = MountStatus::mounting;
    device.shares = std::move(shares);
    PopupPanel panel(PopupPanel::rootView(), &context);
    panel.resize(420, 600);
    panel.show();
    auto* root = panel.rootObject();
    QQuickItem* scroll = nullptr;
    ASSERT_TRUE(eventually([&] {
        auto* badge = root->findChild<QQuickItem*>(QStringLiteral("badge"));
        scroll = root->findChild<QQuickItem*>(QStringLiteral("pageScroll"));
        return panel.isExposed() && badge && badge->isVisible() && scroll && testing::shareRowsMade(*root) > 0;
    }));
    ASSERT_TRUE(root->property("layer").value<QObject*>()->property("enabled").toBool())
        << "the resting page is not drawn into a layer";
    std::vector<QQuickItem*> spinners;
    collectSpinners(*panel.contentItem(), spinners);
    ASSERT_EQ(spinners.size(), 1u);
    auto* spinner = spinners.front();

    const auto turned = turnSpinners(panel);
    ASSERT_FALSE(turned.empty()) << "nothing turned";
    for (auto* item : turned) {
        EXPECT_FALSE(insideLayer(*item)) << "a turning item is drawn into the page's layer";
        EXPECT_LT(QLineF(inScene(*item).center(), inScene(*spinner).center()).length(), 1) << "it turns elsewhere";
    }

    // The page scrolled until the scroll area's top edge cuts the spinner in two.
    auto* view = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(view);
    const auto scrollTop = inScene(*scroll).top();
    view->setProperty("contentY", view->property("contentY").toDouble() + inScene(*spinner).center().y() - scrollTop);
    // The list moves its rows once laid out, as in the next frame.
    panel.layOutContent();
    ASSERT_NEAR(inScene(*spinner).center().y(), scrollTop, 1) << "the page did not scroll as far";
    for (auto* item : turnSpinners(panel)) {
        const auto shown = inScene(*item->parentItem());
        EXPECT_NEAR(shown.top(), scrollTop, 1) << "it is not cut where the page cuts it";
        EXPECT_NEAR(shown.height(), spinner->height() / 2, 1);
        EXPECT_TRUE(item->parentItem()->clip());
    }
}

}
}
