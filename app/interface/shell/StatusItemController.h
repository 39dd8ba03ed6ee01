#pragma once

#include "app/interface/bridge/Timers.h"
#include "app/interface/shell/PanelGlide.h"
#include "app/interface/shell/PanelPlacement.h"

#include <QColor>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tovrin::interface {

class ClickToPaintProbe;
class PopupPanel;
class StateBridge;
class UpdateMenuSource;

// The tray icon, its menu and the popup panel: a left click shows or hides the panel, a right
// click opens the menu, the icon shows its alert image while every saved device is out of reach,
// and the panel hides when it loses focus unless work is under way or a dialog of it is open.
class StatusItemController final : public QObject {
    Q_OBJECT

public:
    // Where the tray icon is and where the screens are; the real ones read Qt's.
    struct Desktop {
        // Empty until the tray has placed the icon.
        std::function<PanelRect()> iconGeometry;
        // The tray's window around the icon, kept clear with it; empty where it is not known.
        std::function<PanelRect()> trayGeometry;
        std::function<std::vector<PanelScreen>()> screens;
        std::function<PanelScreen()> primaryScreen;
        std::function<std::optional<PanelRect>()> cursor;
        std::function<bool()> trayAvailable;
        // False for a tray that never tells where the icon is (a StatusNotifier host).
        std::function<bool()> trayReportsPosition;
        static Desktop of(const QSystemTrayIcon& icon);
    };

    static constexpr std::chrono::milliseconds anchorRetry{250};
    static constexpr std::chrono::milliseconds anchorWait{5000};
    // A click that lands this soon after focus loss hid the panel was the click that took the focus.
    static constexpr std::chrono::milliseconds clickAfterFocusLoss{300};

    // `makePanel` builds the panel and its views the first time the panel is asked for: the icon,
    // its menu and the rest of the application need none.
    StatusItemController(StateBridge& state, UpdateMenuSource& updates, Timers& timers,
                         std::function<std::unique_ptr<PopupPanel>()> makePanel, std::function<void()> quit,
                         std::optional<Desktop> desktop = std::nullopt);
    ~StatusItemController() override;

    // Shows the panel beside the icon as soon as the icon has a place on screen; after 5 s without
    // one, or at once where the tray never tells it, where the panel last opened, else at the
    // fallback anchor.
    void presentPanelWhenReady();
    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    // The icon follows `allSavedDevicesDisconnected` of the state's snapshot.
    void updateStatusIcon();

    // The panel, built now when it has not been yet; kept from then on.
    PopupPanel& panel();
    bool hasPanel() const { return panel_ != nullptr; }
    QMenu& menu() { return menu_; }
    QSystemTrayIcon& trayIcon() { return icon_; }

protected:
    // Quit's key, in every window of the application.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes, places and shows the panel, then probes the saved devices nobody has identified.
    bool showPanel(std::optional<PanelRect> cursor);
    bool panelVisible() const;
    void hidePanel();
    // Opens the menu beside the icon, on the panel's anchor; at the pointer while the icon has none.
    void showContextMenu();
    // The panel at its place for the current content size, beside the icon or, when allowed and the
    // tray tells no position, at the anchor it was shown from; nothing when it cannot be placed. A
    // shown panel glides there, a hidden one is put there at once.
    std::optional<PanelRect> placePanel(bool fallbackAllowed);
    // Places the shown panel for its content once the change under way is over: a screen that is
    // being replaced passes through sizes nobody should see.
    void contentSizeChanged();
    // The icon's anchor where the tray shows it now; nothing before the tray has placed it.
    std::optional<PanelAnchor> iconAnchor() const;
    void followIcon();
    void showStatusIcon();
    // On a tray that draws the icon as given (XEmbed), for a while after the launch: the mask takes
    // the tray's colours, or one that stands out from the tray beside it.
    void matchTrayColours(std::chrono::milliseconds waited);
    void panelActiveChanged();
    void refreshMenu();
    void showAbout();
    void toggleLaunchAtLogin();

    StateBridge& state_;
    UpdateMenuSource& updates_;
    Timers& timers_;
    std::function<std::unique_ptr<PopupPanel>()> makePanel_;
    std::unique_ptr<PopupPanel> panel_;
    std::function<void()> quit_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    Desktop desktop_;
    QAction* updateAction_;
    QAction* launchAtLoginAction_;
    bool hasPendingPanelPresentation_ = false;
    std::optional<bool> alertShown_;
    std::optional<QColor> iconColour_;
    PanelRect colourSampledAt_;
    bool hiddenByFocusLoss_ = false;
    // Kept once made, and closed with the application when still open at exit.
    std::unique_ptr<QMessageBox> about_;
    std::optional<PanelAnchor> placedAt_;
    std::optional<PanelAnchor> shownFrom_;
    std::chrono::milliseconds followed_{0};
    std::unique_ptr<Timers::Timer> followTimer_;
    std::unique_ptr<Timers::Timer> focusLossGuard_;
    std::unique_ptr<Timers::Timer> colourTimer_;
    std::unique_ptr<Timers::Timer> resizeTimer_;
    PanelGlide glide_;
    std::shared_ptr<ClickToPaintProbe> clickToPaint_;
};

}
