#include "tests/app/interface/bridge/QmlViewTest.h"

#include <QAnimationDriver>
#include <QQuickItem>

#include <algorithm>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

class SharedComponentsTest : public testing::QmlViewTest {};

// An object of that name found through the visual tree: the badge's rings sit in a Loader, which
// does not own them as QObject children.
QObject* objectBelow(QQuickItem* item, const QString& name)
{
    for (auto* child : item->children())
        if (child->objectName() == name)
            return child;
    for (auto* child : item->childItems())
        if (auto* found = objectBelow(child, name))
            return found;
    return nullptr;
}

// Stands in for the animation clock: it runs exactly while some animation of the process wants
// frames, which is what would wake a hidden panel. Nothing advances it on its own.
class AnimationClock final : public QAnimationDriver {
public:
    AnimationClock() { install(); }
    ~AnimationClock() override { uninstall(); }
};

TEST_F(SharedComponentsTest, TheProgressIndicatorWantsNoFrameOnceItsWindowHides)
{
    AnimationClock clock;
    loadText(R"(
        import QtQuick
        SmallProgress {}
    )");
    EXPECT_FALSE(clock.isRunning());
    window.show();
    settle();
    EXPECT_TRUE(clock.isRunning());
    window.hide();
    settle();
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(SharedComponentsTest, EveryComponentLoadsWithoutAWarning)
{
    loadText(R"(
        import Tovrin 1.0
        import QtQuick
        import QtQuick.Layouts
        Rectangle {
            width: 420; height: 600
            color: Colors.purple
            PanelMaterial { anchors.fill: parent }
            ColumnLayout {
                anchors.fill: parent
                DeviceIcon { kind: "kelpa"; width: 33; height: 31 }
                DeviceIcon { kind: "torsk"; width: 45; height: 31 }
                DeviceIcon { kind: "raspberryPi"; width: 45; height: 33 }
                DeviceIcon { kind: "generic"; width: 33; height: 31 }
                StatusLine { status: ({ label: "Connected", tone: "green", showsProgress: false }); secondaryLabel: "a.local" }
                StatusLine { status: ({ label: "", tone: "gray", showsProgress: true }) }
                PillButton { text: "Connect"; prominent: true; tint: Colors.purple; pressedTint: Colors.purplePressed }
                PillButton { text: "Cancel" }
                SectionBox { Text { text: Images.symbol("chevron.right") } }
                StatusBadge { style: ({ text: "connected", icon: Images.statusConnected, ringColor: "#00d061" }) }
            }
        })");
}

TEST_F(SharedComponentsTest, TheStatusLineShowsItsProgressOnlyAfterTheDelay)
{
    loadText(R"(
        import QtQuick
        StatusLine { status: ({ label: "", tone: "gray", showsProgress: true }) }
    )");
    auto* spinner = find<QQuickItem>("progress");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->opacity(), 0.0);
    timers.advance(399ms);
    settle();
    EXPECT_EQ(spinner->opacity(), 0.0);
    timers.advance(1ms);
    settle();
    EXPECT_EQ(spinner->opacity(), 1.0);
}

// The rings breathe from one clock, which runs only while the badge's window is shown: a hidden
// panel is not woken for it.
TEST_F(SharedComponentsTest, TheBadgeBreathesOnlyWhileItsWindowIsShown)
{
    auto* badge = loadText(R"(
        import Tovrin 1.0
        import QtQuick
        StatusBadge { style: ({ text: "connected", icon: Images.statusConnected, ringColor: "#00d061" }) }
    )");
    auto* breathing = objectBelow(badge, QStringLiteral("breathing"));
    ASSERT_NE(breathing, nullptr);
    const auto ringOpacities = [&] {
        std::vector<double> opacities;
        for (auto* ring : itemsNamed(badge, "ring"))
            opacities.push_back(ring->opacity());
        return opacities;
    };
    EXPECT_FALSE(breathing->property("running").toBool());
    window.show();
    settle();
    EXPECT_TRUE(breathing->property("running").toBool());
    const auto before = ringOpacities();
    ASSERT_EQ(before.size(), 4u);
    // The innermost ring breathes in first, and is fully in half a period later.
    timers.advance(1518ms);
    settle();
    EXPECT_NEAR(ringOpacities().back(), before.back() * 1.4, 1e-3) << "the rings breathe with the clock";
    window.hide();
    settle();
    EXPECT_FALSE(breathing->property("running").toBool());
    EXPECT_EQ(timers.pendingCount(), 0u);
}

}
}
