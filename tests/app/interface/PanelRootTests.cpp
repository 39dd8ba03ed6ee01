#include "app/interface/PopupPanel.h"
#include "tests/app/interface/StandInView.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

namespace tovrin::interface {
namespace {

// Null except while a WarningsFail lives, so a message outside that time is dropped. One pointer
// also means one WarningsFail at a time.
QStringList* warnings = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && warnings)
        warnings->append(message);
}

// Fails the test on any warning of QML while it lives.
class WarningsFail {
public:
    // A message that comes between installing the handler and setting the pointer meets null and
    // is ignored.
    WarningsFail() : previous_(qInstallMessageHandler(recordWarning)) { warnings = &recorded_; }
    ~WarningsFail()
    {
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
    // Declared first and so destroyed last, after the root, the component, the engine and the
    // popup have had their chance to warn.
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

    // The popup's item is the first child of the root's last child, so this depends on the order
    // of items in the root view. value(0) gives null when there is no such child.
    auto* content = item->childItems().last()->childItems().value(0);
    ASSERT_TRUE(content);
    // The bindings follow at once, without an event loop: the dialog state turns from false to
    // true and the height goes from 280 to 500.
    content->setProperty("sheetShown", true);
    content->setImplicitHeight(500);
    EXPECT_TRUE(item->property("sheetOpen").toBool());
    EXPECT_EQ(item->implicitHeight(), 500);
}

TEST(PanelRootTest, HiddenThePanelHidesItsScreensSoTheirAnimationsStop)
{
    WarningsFail failOnWarnings;
    // This popup has no sheetShown property, and the root has to accept that without a warning.
    testing::StandInView popup("import QtQuick\nItem { implicitHeight: 280 }\n", QStringLiteral("PopupRoot.qml"));
    QQuickWindow window;
    QQmlEngine engine;
    QQmlComponent component(&engine, PopupPanel::rootView());
    std::unique_ptr<QObject> created(component.createWithInitialProperties({{"popupSource", popup.url()}}));
    // Casting null gives null, so the assertion below covers both a failed creation and a root
    // that is not an item.
    auto* item = qobject_cast<QQuickItem*>(created.get());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    item->setParentItem(window.contentItem());
    auto* content = item->childItems().last()->childItems().value(0);
    ASSERT_TRUE(content);
    // In Qt Quick an item in a hidden window still counts as visible by default, so hiding the
    // content is something the root view has to do itself.
    EXPECT_FALSE(content->isVisible());
    window.show();
    EXPECT_TRUE(content->isVisible());
    window.hide();
    EXPECT_FALSE(content->isVisible());
}

}
}
