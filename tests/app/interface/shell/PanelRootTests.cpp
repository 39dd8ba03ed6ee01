#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PopupPanel.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/bridge/FakeStateBridge.h"
#include "tests/app/interface/bridge/ManualTimers.h"
#include "tests/app/interface/shell/StandInView.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace tovrin::interface {
namespace {

// Qt's message handler is a plain function and can capture nothing, so it reaches the living
// WarningsFail's list through this pointer, null at other times.
QStringList* warnings = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && warnings)
        warnings->append(message);
}

// Fails the test on any warning of QML while it lives.
class WarningsFail {
public:
    // One instance at a time: a second would take over the pointer, and its destructor would leave
    // it null for the first.
    WarningsFail() : previous_(qInstallMessageHandler(recordWarning)) { warnings = &recorded_; }
    ~WarningsFail()
    {
        // The handler is put back before the pointer is cleared and the list read, so nothing is
        // appended while the result is reported.
        qInstallMessageHandler(previous_);
        warnings = nullptr;
        EXPECT_TRUE(recorded_.isEmpty()) << recorded_.join('\n').toStdString();
    }

private:
    QStringList recorded_;
    QtMessageHandler previous_;
};

TEST(PanelRootTest, ThePanelTakesItsHeightAndDialogStateFromThePopupAndAsksForTheMenu)
{
    // Declared first and so destroyed last: warnings raised while the root and the engine are torn
    // down count too.
    WarningsFail failOnWarnings;
    testing::StandInView popup("import QtQuick\n"
                               "Item { implicitHeight: 280; property bool sheetShown: false }\n",
                               QStringLiteral("PopupRoot.qml"));
    QQmlEngine engine;
    QQmlComponent component(&engine, PopupPanel::rootView());
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{"popupSource", popup.url()}}));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root.get());
    EXPECT_EQ(item->implicitWidth(), 420);
    EXPECT_EQ(item->implicitHeight(), 280);
    EXPECT_FALSE(item->property("sheetOpen").toBool());

    // Relies on the root's last child item holding the popup as its first child; value(0) gives
    // null when there is none, which the next check catches.
    auto* content = item->childItems().last()->childItems().value(0);
    ASSERT_TRUE(content);
    // Changed after loading, to show that the root follows the popup and does not just read it
    // once.
    content->setProperty("sheetShown", true);
    content->setImplicitHeight(500);
    EXPECT_TRUE(item->property("sheetOpen").toBool());
    EXPECT_EQ(item->implicitHeight(), 500);
}

TEST(PanelRootTest, HiddenThePanelHidesItsScreensSoTheirAnimationsStop)
{
    WarningsFail failOnWarnings;
    testing::StandInView popup("import QtQuick\nItem { implicitHeight: 280 }\n", QStringLiteral("PopupRoot.qml"));
    QQuickWindow window;
    QQmlEngine engine;
    QQmlComponent component(&engine, PopupPanel::rootView());
    std::unique_ptr<QObject> created(component.createWithInitialProperties({{"popupSource", popup.url()}}));
    auto* item = qobject_cast<QQuickItem*>(created.get());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    // Sets the visual parent alone; `created` still owns the item and, declared after the window,
    // is destroyed before it.
    item->setParentItem(window.contentItem());
    auto* content = item->childItems().last()->childItems().value(0);
    ASSERT_TRUE(content);
    // An item's own visibility does not follow its window's in Qt Quick, so the panel has to hide
    // the popup itself. The checks run without waiting: the change must come within show() and
    // hide().
    EXPECT_FALSE(content->isVisible());
    window.show();
    EXPECT_TRUE(content->isVisible());
    window.hide();
    EXPECT_FALSE(content->isVisible());
}

// The panel's window is transparent: whatever the panel shows inside its rounded shape, it draws
// itself.
TEST(PanelRootTest, TheApplicationsPanelDrawsItsMaterialInsideItsShape)
{
    testing::FakeStateBridge bridge;
    testing::ManualTimers timers;
    ViewContext context(bridge, timers);
    PopupPanel panel(PopupPanel::rootView(), &context);
    panel.resize(panel.contentSize());
    panel.show();
    ASSERT_TRUE(testing::eventually([&] { return panel.isExposed(); }));
    auto* material = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("material"));
    ASSERT_TRUE(material) << "the panel has no material";

    // Compared premultiplied: a platform without an alpha channel lays the window on black.
    const QImage shown = panel.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Equal sizes mean one image pixel per window unit, so the points below can index the image
    // directly.
    ASSERT_EQ(shown.size(), panel.size());
    const auto premultiplied = [](const QColor& colour) {
        const QRgb value = qPremultiply(colour.rgba());
        return std::array{qRed(value), qGreen(value), qBlue(value)};
    };
    // pixel() undoes the premultiplication of the image's format, so it is applied again here; the
    // rounding is covered by the tolerance of 2 below.
    const auto at = [&](QPoint point) { return premultiplied(QColor::fromRgba(shown.pixel(point))); };
    const auto expected = premultiplied(material->property("color").value<QColor>());
    // Beside the screen's margins, and just inside two rounded corners, where no content draws.
    for (const QPoint inside : {QPoint(8, shown.height() / 2), QPoint(14, 14), QPoint(shown.width() - 14, shown.height() - 14)}) {
        SCOPED_TRACE(::testing::Message() << "at " << inside.x() << "," << inside.y());
        const auto pixel = at(inside);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(pixel[channel], expected[channel], 2) << "channel " << channel;
    }
    // The corner itself stays clear, for the desktop to show through.
    EXPECT_EQ(at(QPoint(0, 0)), (std::array{0, 0, 0}));
}

}
}
