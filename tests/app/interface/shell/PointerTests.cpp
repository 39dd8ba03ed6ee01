#include "app/interface/address/AddressConnectionViewModel.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/WindowClicks.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QStyleHints>

#include <functional>

namespace tovrin::interface {
namespace {

using R = DeviceReachability;
using C = ConnectionState;
using testing::child;
using testing::listing;

// Whether an address row of the page is drawn at `where`.
bool addressRowAt(QQuickItem& item, QPointF where)
{
    for (auto* below : item.childItems()) {
        if (below->objectName() == QLatin1String("addressButton") && below->isVisible() &&
            below->contains(below->mapFromScene(where)))
            return true;
        if (addressRowAt(*below, where))
            return true;
    }
    return false;
}

class PointerTest : public testing::ShownPanel {
protected:
    void click(QPointF where, ulong at) { testing::WindowClicks(*panel).click(where, at); }
    void doubleClicked(QPointF where, ulong at)
    {
        testing::WindowClicks(*panel).doubleClick(where, at);
        settle();
    }
    static QPointF centreOf(QQuickItem& item) { return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)); }
};

// The first click of a double click opens another screen or page: the second lands on what it
// draws there, a device's address row, and must not open it.
TEST_F(PointerTest, ADoubleClickThatOpensAScreenLeavesTheNextScreenAlone)
{
    auto found = testing::device("d2", true, R::online, C::connected, true);
    found.host = "100.101.102.103";
    found.connectionHost = found.host;
    found.addresses = {"10.0.0.5", "box.local", "100.101.102.103"};
    found.model.reset();
    struct Case {
        const char* clicked;
        // Shows the screen and answers where its control is drawn.
        std::function<QQuickItem*()> prepare;
        // What comes between the two clicks: the answer of the attempt the first one started.
        std::function<void()> between;
    };
    AddressConnectionViewModel* address = nullptr;
    const Case cases[] = {
        {"the address screen's Connect", [&] {
             QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")),
                                       "showAddressConnection");
             settle();
             address = panel->rootObject()->findChild<AddressConnectionViewModel*>(QStringLiteral("addressConnection"));
             type(QStringLiteral("100.101.102.103"));
             // The state's work is held: the test answers in its place.
             bridge.holdsWork = true;
             return child(*panel->contentItem(), "connectButton");
         }, [&] {
             ASSERT_TRUE(address && address->connecting());
             address->answered(AppState::AddressOutcome(AppState::AddressDevice{"d2"}));
             settle();
         }},
        {"a device's card", [&] { return child(*panel->contentItem(), "deviceCard"); }, [] {}},
        // The page changes within the device's screen: the screen stays, its Back button moves.
        {"Back on the browser settings", [&] {
             QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")), "select",
                                       Q_ARG(QString, QStringLiteral("d2")));
             settle();
             QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail")),
                                       "openBrowserSettings");
             settle();
             return child(*panel->contentItem(), "backButton");
         }, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        // Two saved devices: neither opens by itself.
        show(listing({found, testing::device("d1", true)}));
        auto* control = c.prepare();
        ASSERT_TRUE(control);
        const auto where = centreOf(*control);
        click(where, 0);
        settle();
        c.between();
        ASSERT_EQ(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup"))->property("screen"), QStringLiteral("detail"));
        ASSERT_TRUE(addressRowAt(*panel->contentItem(), where)) << "the device's page has no address row there";
        doubleClicked(where, 100);
        EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.front().toString().toStdString();

        // Past the double-click interval, a click is the user's own.
        click(where, 100 + QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1);
        settle();
        EXPECT_EQ(desktop.opened.size(), 1);
        desktop.opened.clear();
        bridge.holdsWork = false;
        bridge.held.clear();
        panel.reset();
        settle();
    }
}

}
}
