#include "tests/app/interface/bridge/QmlViewTest.h"

#include <QAnimationDriver>
#include <QQuickItem>

#include <algorithm>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

class SharedComponentsTest : public testing::QmlViewTest {};

// The rings' animations, found through the visual tree: the badge's rings sit in a Loader and a
// Repeater, which do not own them as QObject children.
std::vector<QObject*> breathingAnimations(QQuickItem* item)
{
    std::vector<QObject*> found;
    for (auto* child : item->children()) {
        if (child->objectName() == QStringLiteral("breathing"))
            found.push_back(child);
    }
    for (auto* child : item->childItems()) {
        auto below = breathingAnimations(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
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

TEST_F(SharedComponentsTest, TheBadgeBreathesOnlyWhileItsWindowIsShown)
{
    auto* badge = loadText(R"(
        import Tovrin 1.0
        import QtQuick
        StatusBadge { style: ({ text: "connected", icon: Images.statusConnected, ringColor: "#00d061" }) }
    )");
    const auto animations = breathingAnimations(badge);
    ASSERT_EQ(animations.size(), 4u);
    const auto breathing = [&] {
        return std::ranges::count_if(animations, [](QObject* animation) { return animation->property("running").toBool(); });
    };
    EXPECT_EQ(breathing(), 0);
    window.show();
    settle();
    EXPECT_EQ(breathing(), 4);
    window.hide();
    settle();
    EXPECT_EQ(breathing(), 0);
}

}
}
