#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QMetaObject>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include <functional>
#include <optional>
#include <string>

namespace tovrin::interface {
namespace {

using R = DeviceReachability;
using C = ConnectionState;
using testing::child;
using testing::listing;

class PanelStyleTest : public testing::ShownPanel {
protected:
    // The colour drawn `inset` inside the left edge of `item`, half way down.
    QColor drawnBeside(QQuickItem& item, int inset)
    {
        const QRectF shape = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
        return QColor::fromRgba(picture().pixel(qRound(shape.left()) + inset, qRound(shape.center().y())));
    }
    QObject& detail() { return *panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail")); }
    // The browser settings of a signed-in device, opened as their row opens them.
    void showBrowserSettings()
    {
        show(listing({testing::detailDevice(R::online, true, C::connected)}));
        QMetaObject::invokeMethod(&detail(), "openBrowserSettings");
        settle();
    }
};

// The panel is dark: a control of the stock style shows as a light patch on it.
TEST_F(PanelStyleTest, DialogsAndTheSwitchAreDrawnDarkOnThePanel)
{
    struct Case {
        const char* control;
        std::function<QQuickItem*()> open;
        int inset;  // where the control's own plate shows
    };
    const Case cases[] = {
        {"the storage alert",
         [&] {
             auto snapshot = listing({});
             snapshot.configStorageIssue = Config::StorageIssue::unreadable;
             show(snapshot);
             auto* alert = panel->rootObject()->findChild<QObject*>(QStringLiteral("storageAlert"));
             return alert ? alert->property("background").value<QQuickItem*>() : nullptr;
         },
         8},
        {"the HTTPS confirmation",
         [&] {
             showBrowserSettings();
             auto* settings = detail().property("browserSettings").value<QObject*>();
             QMetaObject::invokeMethod(settings, "setHTTPSPreference", Q_ARG(bool, true));
             settle();
             auto* confirmation = panel->rootObject()->findChild<QObject*>(QStringLiteral("httpsConfirmation"));
             return confirmation ? confirmation->property("background").value<QQuickItem*>() : nullptr;
         },
         8},
        {"the HTTPS switch",
         [&] {
             showBrowserSettings();
             auto* httpsSwitch = child(*panel->contentItem(), "httpsSwitch");
             return httpsSwitch ? httpsSwitch->property("indicator").value<QQuickItem*>() : nullptr;
         },
         24},  // right of the knob of a switch that is off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        auto* plate = c.open();
        ASSERT_TRUE(plate && plate->isVisible());
        const QColor drawn = drawnBeside(*plate, c.inset);
        EXPECT_LT(drawn.lightness(), 90) << drawn.name().toStdString();
        panel.reset();
        settle();
    }
}

// The switch stands whole inside its row, where a click reaches it and asks before HTTPS is on.
TEST_F(PanelStyleTest, TheHTTPSSwitchIsDrawnWholeInItsRowAndAClickOnItAsksFirst)
{
    showBrowserSettings();
    auto* httpsSwitch = child(*panel->contentItem(), "httpsSwitch");
    ASSERT_TRUE(httpsSwitch);
    auto* track = httpsSwitch->property("indicator").value<QQuickItem*>();
    ASSERT_TRUE(track);
    auto* box = httpsSwitch->parentItem();
    while (box && !box->clip())
        box = box->parentItem();
    ASSERT_TRUE(box) << "the row's box";
    const auto sceneRect = [](QQuickItem& item) { return item.mapRectToScene(QRectF(0, 0, item.width(), item.height())); };
    const QRectF drawn = sceneRect(*track);
    const QRectF row = sceneRect(*box);
    EXPECT_EQ(drawn.size(), QSizeF(30, 18));
    EXPECT_TRUE(row.adjusted(1, 1, -1, -1).contains(drawn)) << "the track lies across the row's edge";
    EXPECT_TRUE(sceneRect(*httpsSwitch).contains(drawn)) << "the switch takes no click on part of its track";

    // Off, the track right of the knob is lighter than the box beside it.
    const QImage shown = picture();
    const QColor onTrack = QColor::fromRgba(shown.pixel(qRound(drawn.left()) + 23, qRound(drawn.center().y())));
    const QColor beside = QColor::fromRgba(shown.pixel(qRound(drawn.left()) - 4, qRound(drawn.center().y())));
    EXPECT_GT(onTrack.lightness(), beside.lightness() + 20)
        << onTrack.name().toStdString() << " on the track, " << beside.name().toStdString() << " beside it";

    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, drawn.center().toPoint());
    settle();
    EXPECT_TRUE(panel->hasSheet()) << "a click on the switch asks first";
}

// A title longer than the page stops where the badge's rings begin, and its ellipsis is drawn in
// the colour of the words it cuts.
TEST_F(PanelStyleTest, ALongTitleIsCutBeforeTheBadgeInTheColourOfTheRunItCuts)
{
    const std::string longText = "A name that goes on and on well past the badge of the page";
    struct Case {
        const char* title;
        std::optional<std::string> userName;
        std::string model;
        QColor ellipsis;
    };
    const Case cases[] = {
        {"a long model alone", std::nullopt, longText, QColor("#ffffff")},
        {"a long user name", longText, "Tovrin Kelpa", QColor("#ffffff")},
        {"a short user name and a long model", "Ann", longText, QColor("#808080")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto shown = testing::detailDevice(R::online, true, C::connected);
        shown.userName = c.userName;
        shown.model = c.model;
        show(listing({shown}));
        auto* title = child(*panel->contentItem(), "title");
        auto* badge = child(*panel->contentItem(), "badge");
        ASSERT_TRUE(title && badge && badge->isVisible());
        EXPECT_TRUE(title->property("truncated").toBool());
        // The largest ring spans the whole badge.
        const qreal ringsLeft = badge->mapToScene(QPointF(0, 0)).x();
        EXPECT_LE(title->mapToScene(QPointF(title->width(), 0)).x(), ringsLeft);
        EXPECT_EQ(title->property("color").value<QColor>(), c.ellipsis);
        panel.reset();
        settle();
    }
}

}
}
