#include "app/interface/bridge/ViewContext.h"
#include "app/interface/detail/DeviceDetailCalls.h"
#include "app/interface/detail/DeviceDetailViewModel.h"
#include "app/interface/signin/AccountSignIn.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/interface/shell/StatusItemController.h"
#include "app/interface/shell/UpdateMenuSource.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/bridge/ManualTimers.h"
#include "tests/app/interface/bridge/SharingDevice.h"
#include "tests/app/interface/detail/DetailBridge.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

class NoUpdates final : public UpdateMenuSource {
public:
    bool canCheckForUpdates() const override { return false; }
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override {}
};

using testing::child;

// Pixel by pixel, within the step of rounding by which a GL renderer draws one picture in windows
// of two sizes.
bool looksTheSame(const QImage& one, const QImage& other)
{
    if (one.size() != other.size())
        return false;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            if (!near(qRed(a), qRed(b)) || !near(qGreen(a), qGreen(b)) || !near(qBlue(a), qBlue(b)) ||
                !near(qAlpha(a), qAlpha(b)))
                return false;
        }
    return true;
}

// The application's panel below its tray icon, gliding to each new size of its page on manual
// timers, and every frame it draws on the way.
class ShareListGrowthTest : public ::testing::Test {
protected:
    ShareListGrowthTest()
    {
        DeviceDetailCalls::install(&calls);
        calls.accounts = {testing::account("0", "Owner")};
    }
    ~ShareListGrowthTest() override { DeviceDetailCalls::install(nullptr); }

    void show(const StateSnapshot& snapshot)
    {
        bridge.state = snapshot;
        for (const auto& [id, answers] : snapshot.answers)
            if (answers.target)
                calls.targets.insert_or_assign(id, *answers.target);
        controller.presentPanelWhenReady();
        ASSERT_TRUE(testing::eventually([&] { return controller.panel().isExposed(); }));
        glide();
    }

    // Runs the glide to its end, one of its steps at a time, with the frame drawn at each.
    void glide()
    {
        for (auto waited = 0ms; waited <= 2 * PanelGlide::duration; waited += PanelGlide::step) {
            for (int round = 0; round < 3; ++round) {
                bridge.settle();
                QCoreApplication::processEvents();
            }
            frames.push_back(drawn());
            timers.advance(PanelGlide::step);
        }
    }

    struct Frame {
        int height = 0;
        double pageTop = 0;  // of the page's scrolled part, in the panel
        double pageScrolled = 0;
        QImage picture;
    };
    Frame drawn()
    {
        auto& panel = controller.panel();
        Frame frame{.height = panel.height(), .picture = panel.grabWindow()};
        if (auto* scroll = child(*panel.contentItem(), "pageScroll")) {
            frame.pageTop = scroll->mapToScene({0, 0}).y();
            frame.pageScrolled = scroll->property("contentItem").value<QQuickItem*>()->property("contentY").toDouble();
        }
        return frame;
    }

    testing::DetailBridge bridge;
    testing::ScriptedDetailCalls calls;
    testing::ManualTimers timers;
    ViewContext context{bridge, timers};
    NoUpdates updates;
    PanelScreen screen{{0, 0, 1600, 1000}, {0, 24, 1600, 976}};
    StatusItemController controller{
        bridge, updates, timers, [this] { return std::make_unique<PopupPanel>(PopupPanel::rootView(), &context); },
        [] {},
        StatusItemController::Desktop{
            .iconGeometry = [] { return PanelRect{1500, 1, 22, 22}; },
            .trayGeometry = [] { return PanelRect{}; },
            .screens = [this] { return std::vector{screen}; },
            .primaryScreen = [this] { return screen; },
            .cursor = [] { return std::optional<PanelRect>(); },
            .trayAvailable = [] { return true; },
            .trayReportsPosition = [] { return true; },
        }};
    std::vector<Frame> frames;
};

// Signed in with the password typed in the page, the page grows by the File Sharing section and
// its twenty rows, first while the list is awaited, then with the list: the panel glides to each
// new height, and in every frame on the way the page stands where it stood, its top unscrolled.
TEST_F(ShareListGrowthTest, ThePageGrowsWithTheSharesWithoutAJumpInAnyFrame)
{
    // The panel's own asks of the state as it shows (a rescan) wait: no state stands behind them.
    bridge.holdsWork = true;
    StateSnapshot nothing;
    nothing.initialDiscoveryInProgress = false;
    show(nothing);
    bridge.holdsWork = false;

    auto signedOut = testing::sharingDevice(0);
    auto& device = signedOut.devices.front();
    device.connection = ConnectionState::expired;  // the page asks for the password at once
    const Tovrind::Target target(device.id, {device.host});
    signedOut.answers[device.id].target = target;
    calls.targets.insert_or_assign(device.id, target);
    bridge.state = signedOut;
    Q_EMIT context.snapshotChanged();
    glide();
    auto* detail = controller.panel().rootObject()->findChild<DeviceDetailViewModel*>(QStringLiteral("deviceDetail"));
    ASSERT_TRUE(detail && detail->rules());
    auto* form = detail->rules()->signIn().form();
    ASSERT_TRUE(form);
    auto* focused = controller.panel().activeFocusItem();
    ASSERT_TRUE(focused && focused->objectName() == QLatin1String("passwordField")) << "the form has no focus";
    form->setPassword("hunter2");
    form->submit();
    bridge.settle();

    frames.clear();
    auto checking = testing::sharingDevice(0);
    checking.answers[device.id].target = target;
    checking.answers[device.id].hasShareList = false;
    bridge.state = checking;
    Q_EMIT context.snapshotChanged();
    glide();
    auto withShares = testing::sharingDevice(20);
    withShares.answers[device.id].target = target;
    bridge.state = withShares;
    Q_EMIT context.snapshotChanged();
    glide();

    ASSERT_FALSE(frames.empty());
    const auto& last = frames.back();
    EXPECT_GT(last.height, frames.front().height) << "the panel did not grow";
    // The page's first lines, which the growth below them leaves in place, down to where the
    // footer stands in a frame too short for them.
    constexpr int footer = 60;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE("frame " + std::to_string(index) + ", " + std::to_string(frames[index].height) + " high");
        EXPECT_EQ(frames[index].pageTop, last.pageTop);
        EXPECT_EQ(frames[index].pageScrolled, 0);
        const QRect top(0, int(last.pageTop), last.picture.width(),
                        std::min(100, frames[index].height - footer - int(last.pageTop)));
        EXPECT_TRUE(looksTheSame(frames[index].picture.copy(top), last.picture.copy(top))) << "the page's top moved";
    }
}

}
}
