#pragma once

#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PanelPlacement.h"
#include "app/interface/shell/PopupPanel.h"
#include "tests/app/interface/bridge/ManualTimers.h"
#include "tests/app/interface/detail/DetailBridge.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace tovrin::interface::testing {

// The password form and the code field take the focus a moment after they appear.
inline constexpr std::chrono::milliseconds focusDelay{50};

// How far apart two colours stand to the eye, from 1:1 to 21:1, as contrast ratios are told.
double contrastRatio(const QColor& one, const QColor& other);

// The first item below `item` in the visual tree with this objectName.
QQuickItem* child(QQuickItem& item, const char* objectName);

// Takes the URLs the desktop would open, so that a test opens no browser or file manager.
class DesktopUrls final : public QObject {
    Q_OBJECT

public:
    DesktopUrls();
    ~DesktopUrls() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The application's panel as the tray shows it, on scripted device calls and manual timers, and a
// user's keys and clicks on it. Any warning of Qt or QML while it lives fails the test.
class ShownPanel : public ::testing::Test {
protected:
    ShownPanel();
    ~ShownPanel() override;

    // Builds the panel for this state and shows it as the tray's controller places it below
    // `icon`, focused; the scripted calls find each device at the target the state gives it.
    void show(const StateSnapshot& snapshot);
    // The state has a new snapshot, which the panel's views hear of.
    void relist(const StateSnapshot& snapshot);
    // Hides the panel and shows it again, as a second launch of the application does.
    void showAgain();
    // Runs the scripted calls, the events and the layouts until they rest; the panel follows its
    // content's size as the tray's controller places it.
    void settle();
    // Moves the manual time on, then settles.
    void wait(std::chrono::milliseconds by);
    // A key as the keyboard sends it: pressed, then released, then settled.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Each character as its own key.
    void type(const QString& text);
    // A press of the left button on `item`'s centre, released `releasedAway` from it or on it.
    void pressMouse(QQuickItem& item, bool releasedAway);

    QQuickItem* focused() const { return panel->activeFocusItem(); }
    // The focused button's text (its accessible name), or the focused field's objectName.
    QString focusedName() const;
    // The focused control's text, or its objectName where it has none (a field, the switch).
    QString focusedControl() const;
    // The panel as drawn now.
    QImage picture();
    // `ring` is shown, drawn in its colour where it lies, and stands out at least 3:1 from what
    // lies on either side of it.
    void expectRingShown(QQuickItem& ring);
    // Every ring of the panel is hidden.
    void expectNoRingShown();

    // A 1600×1000 desktop with a tray along its top.
    const PanelScreen desktopScreen{{0, 0, 1600, 1000}, {0, 24, 1600, 976}};
    const PanelRect icon{1500, 1, 22, 22};
    DetailBridge bridge;
    ScriptedDetailCalls calls;
    ManualTimers timers;
    ViewContext context{bridge, timers};
    std::unique_ptr<PopupPanel> panel;
    DesktopUrls desktop;

private:
    void place();

    QStringList warnings_;
    QtMessageHandler previous_ = nullptr;
};

}
