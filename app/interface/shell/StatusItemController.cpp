#include "app/interface/shell/StatusItemController.h"

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/focus/InputModality.h"
#include "app/interface/shell/ClickToPaintProbe.h"
#include "app/interface/shell/InterfaceLogger.h"
#include "app/interface/shell/PlacedTrayIcon.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/interface/shell/TrayIconColour.h"
#include "app/interface/shell/UpdateMenuSource.h"
#include "app/state/AppState.h"
#include "platform/bundle/Bundle.h"
#include "platform/loginitems/MainAppService.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>

namespace tovrin::interface {

namespace {

using namespace std::chrono_literals;
using LoginStatus = platform::loginitems::MainAppService::Status;

PanelRect panelRect(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

PanelScreen panelScreen(const QScreen* screen)
{
    if (!screen)
        return {};
    return {panelRect(screen->geometry()), panelRect(screen->availableGeometry())};
}

// A status image of the application's own; without its file, an empty image of the tray's size,
// so the icon keeps its place.
QIcon statusImage(const QString& name)
{
    for (const auto* extension : {".svg", ".png"}) {
        const auto path = QStringLiteral(":/qt-project.org/imports/Tovrin/images/") + name + QLatin1String(extension);
        if (QFile::exists(path)) {
            QIcon icon(path);
            // Trays that tint monochrome icons to their theme do so for masks.
            icon.setIsMask(true);
            return icon;
        }
    }
    QPixmap empty(22, 22);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

// Qt shows the icon through a StatusNotifier host whenever one is registered when the icon is
// made, and such a host never tells where the icon is; an XEmbed tray does once it has placed it.
bool statusNotifierHostRegistered()
{
    auto get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
    const auto reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().front().value<QDBusVariant>().variant().toBool();
}

QKeySequence quitKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}

const QIcon& normalIcon()
{
    static const QIcon icon = statusImage(QStringLiteral("IconTemplate"));
    return icon;
}

const QIcon& alertIcon()
{
    static const QIcon icon = statusImage(QStringLiteral("IconAlertTemplate"));
    return icon;
}

}

StatusItemController::Desktop StatusItemController::Desktop::of(const QSystemTrayIcon& icon)
{
    // Asked once, as Qt chose its tray once.
    const bool reportsPosition = !statusNotifierHostRegistered();
    return {
        .iconGeometry =
            [&icon] {
                // On an XEmbed tray, where the tray shows the icon, once it does; a StatusNotifier
                // host tells no place.
                if (const auto placed = placedTrayIcon())
                    return panelRect(placed->icon);
                return panelRect(icon.geometry());
            },
        .trayGeometry =
            [] {
                const auto placed = placedTrayIcon();
                return placed ? panelRect(placed->tray) : PanelRect{};
            },
        .screens =
            [] {
                std::vector<PanelScreen> screens;
                for (const auto* screen : QGuiApplication::screens())
                    screens.push_back(panelScreen(screen));
                return screens;
            },
        .primaryScreen = [] { return panelScreen(QGuiApplication::primaryScreen()); },
        .cursor = [] { return std::optional<PanelRect>(PanelRect{QCursor::pos().x(), QCursor::pos().y(), 0, 0}); },
        .trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
        .trayReportsPosition = [reportsPosition] { return reportsPosition; },
    };
}

StatusItemController::StatusItemController(StateBridge& state, UpdateMenuSource& updates, Timers& timers,
                                           std::function<std::unique_ptr<PopupPanel>()> makePanel,
                                           std::function<void()> quit, std::optional<Desktop> desktop)
    : state_(state)
    , updates_(updates)
    , timers_(timers)
    , makePanel_(std::move(makePanel))
    , quit_(std::move(quit))
    , desktop_(desktop ? std::move(*desktop) : Desktop::of(icon_))
    , glide_(timers, [this](const PanelRect& frame) { panel_->setGeometry(frame.x, frame.y, frame.width, frame.height); })
{
    menu_.addAction(QStringLiteral("About Tovrin"), this, &StatusItemController::showAbout);
    updateAction_ = menu_.addAction(QString(), this, [this] { updates_.checkForUpdates(); });
    menu_.addSeparator();
    launchAtLoginAction_ = menu_.addAction(QString(), this, &StatusItemController::toggleLaunchAtLogin);
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("Quit Tovrin"), quitKey(), this, [this] { quit_(); });
    QCoreApplication::instance()->installEventFilter(this);
    refreshMenu();
    // One menu for the XEmbed tray and a StatusNotifier host alike, current whenever it opens.
    connect(&menu_, &QMenu::aboutToShow, this, &StatusItemController::refreshMenu);
    // A StatusNotifier host shows the menu it is handed; given one, an XEmbed tray's icon would
    // open it at the pointer, over the icon, so there the menu is opened here.
    if (!desktop_.trayReportsPosition())
        icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, &StatusItemController::handleActivation);

    updateStatusIcon();
    icon_.show();
    if (!desktop_.trayAvailable())
        interfaceLogger().notice("No system tray: the panel opens at the top right; a right click on it opens the menu");
    // A tray that never tells where the icon is tints the mask itself.
    else if (desktop_.trayReportsPosition())
        matchTrayColours(std::chrono::milliseconds{0});
}

StatusItemController::~StatusItemController() = default;

PopupPanel& StatusItemController::panel()
{
    if (panel_)
        return *panel_;
    panel_ = makePanel_();
    connect(panel_.get(), &QWindow::activeChanged, this, &StatusItemController::panelActiveChanged);
    connect(panel_.get(), &PopupPanel::contentSizeChanged, this, &StatusItemController::contentSizeChanged);
    connect(panel_.get(), &PopupPanel::menuRequested, this, [this](QPoint where, bool byKeyboard) {
        menu_.popup(where);
        // Opened by a key, the menu starts at its first item for the arrow keys and Return.
        if (byKeyboard)
            menu_.setActiveAction(menu_.actions().constFirst());
    });
    clickToPaint_ = ClickToPaintProbe::fromEnvironment(*panel_);
    return *panel_;
}

bool StatusItemController::eventFilter(QObject* watched, QEvent* event)
{
    // The menu item's shortcut reaches only a window of widgets that holds the menu, which no
    // window of the application is: the panel, the open menu, About and the update window alike
    // hand their keys to the application first, and the key is heard here.
    if (event->type() == QEvent::KeyPress &&
        QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) == quitKey()) {
        quit_();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool StatusItemController::panelVisible() const
{
    return panel_ && panel_->isVisible();
}

void StatusItemController::presentPanelWhenReady()
{
    // Its size decides where it goes, so it is built now even when the icon is not placed yet.
    panel();
    hasPendingPanelPresentation_ = true;
    // No icon position will ever come: waiting for one would only delay the panel.
    if (!desktop_.trayAvailable() || !desktop_.trayReportsPosition()) {
        showPanel(std::nullopt);
        return;
    }
    if (iconAnchor())
        showPanel(std::nullopt);
    // The tray places its icon a little after it is added, and tells nobody: look again for a while.
    followed_ = 0ms;
    followTimer_ = timers_.singleShot(anchorRetry, [this] { followIcon(); });
}

void StatusItemController::followIcon()
{
    followed_ += anchorRetry;
    const bool waitedEnough = followed_ >= anchorWait;
    const auto anchor = iconAnchor();
    if (panelVisible() && anchor && anchor != placedAt_)
        placePanel(false);
    if (hasPendingPanelPresentation_ && (waitedEnough || anchor))
        showPanel(std::nullopt);
    followTimer_ = waitedEnough ? nullptr : timers_.singleShot(anchorRetry, [this] { followIcon(); });
}

void StatusItemController::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    // A right click only opens the menu, which a tray handed the menu opens by itself.
    if (reason == QSystemTrayIcon::Context) {
        if (!icon_.contextMenu())
            showContextMenu();
        return;
    }
    // Double clicks come after a Trigger that has already toggled.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (panelVisible()) {
        hidePanel();
    } else if (!hiddenByFocusLoss_) {
        // Opened by the pointer, the panel draws no focus ring until the keyboard is used in it.
        InputModality::of(panel()).pointerUsed();
        if (clickToPaint_)
            clickToPaint_->clicked();
        showPanel(desktop_.cursor());
    }
}

bool StatusItemController::showPanel(std::optional<PanelRect> cursor)
{
    // Kept while the panel shows, so that a change of its size places it again from where it opened,
    // and after, so that a presentation without a click opens it where the last click did.
    if (cursor || !shownFrom_)
        shownFrom_ = fallbackAnchor(cursor, desktop_.screens(), desktop_.primaryScreen());
    panel();
    if (!placePanel(true))
        return false;
    hasPendingPanelPresentation_ = false;
    panel_->show();
    panel_->requestActivate();
    state_.run(
        this,
        [](std::shared_ptr<AppState> state) -> boost::asio::awaitable<void> {
            co_await state->probe(state->unidentifiedSavedDeviceIds(), false);
        },
        nullptr);
    return true;
}

void StatusItemController::hidePanel()
{
    panel_->hide();
}

void StatusItemController::contentSizeChanged()
{
    if (!panel_->isVisible() || resizeTimer_)
        return;
    resizeTimer_ = timers_.singleShot(std::chrono::milliseconds{0}, [this] {
        resizeTimer_ = nullptr;
        if (!panel_->isVisible())
            return;
        // A new screen's layouts take their sizes when polished, ahead of the next frame.
        panel_->layOutContent();
        placePanel(true);
    });
}

void StatusItemController::showContextMenu()
{
    // Sized for the titles it is about to show.
    refreshMenu();
    const auto size = menu_.sizeHint();
    if (const auto anchor = iconAnchor()) {
        const auto frame = interface::placePanel(*anchor, size.width(), size.height());
        menu_.popup(QPoint(frame.x, frame.y));
        return;
    }
    const auto cursor = desktop_.cursor();
    menu_.popup(cursor ? QPoint(cursor->x, cursor->y) : QCursor::pos());
}

std::optional<PanelRect> StatusItemController::placePanel(bool fallbackAllowed)
{
    const auto size = panel_->contentSize();
    if (size.isEmpty())
        return std::nullopt;
    const auto placed = iconAnchor();
    auto anchor = placed;
    if (!anchor && fallbackAllowed)
        anchor = shownFrom_;
    if (!anchor)
        return std::nullopt;
    const auto frame = interface::placePanel(*anchor, size.width(), size.height());
    if (frame.isEmpty())
        return std::nullopt;
    placedAt_ = placed;
    if (panel_->isVisible())
        glide_.glide(panelRect(panel_->geometry()), frame);
    else
        glide_.jump(frame);
    return frame;
}

std::optional<PanelAnchor> StatusItemController::iconAnchor() const
{
    return interface::iconAnchor(desktop_.iconGeometry(), desktop_.screens(), desktop_.trayGeometry());
}

void StatusItemController::panelActiveChanged()
{
    if (panel_->isActive() || !panel_->isVisible())
        return;
    // Decided once the state thread has taken everything asked of it before, the click that took
    // the focus among it, and its snapshot has arrived: work that click started keeps the panel
    // open. The tray menu takes the focus while it is open; hiding the panel then would close the
    // menu with it.
    state_.run(
        this, [](std::shared_ptr<AppState>) -> boost::asio::awaitable<void> { co_return; },
        [this](std::exception_ptr) {
            if (!panel_->isVisible() || state_.snapshot().isBusy || panel_->hasSheet() ||
                QApplication::activePopupWidget())
                return;
            hidePanel();
            hiddenByFocusLoss_ = true;
            focusLossGuard_ = timers_.singleShot(clickAfterFocusLoss, [this] { hiddenByFocusLoss_ = false; });
        });
}

void StatusItemController::updateStatusIcon()
{
    const bool alert = state_.snapshot().allSavedDevicesDisconnected;
    if (alertShown_ == alert)
        return;
    alertShown_ = alert;
    showStatusIcon();
}

void StatusItemController::showStatusIcon()
{
    const QIcon& mask = *alertShown_ ? alertIcon() : normalIcon();
    icon_.setIcon(iconColour_ ? TrayIconColour::tinted(mask, *iconColour_) : mask);
}

void StatusItemController::matchTrayColours(std::chrono::milliseconds waited)
{
    // The icon has a place of its own before the tray takes it in: look again wherever it moves.
    const auto place = desktop_.iconGeometry();
    if (!place.isEmpty() && place != colourSampledAt_) {
        colourSampledAt_ = place;
        QRect iconInShown;
        const QImage shown = TrayIconColour::shownAround(QRect(place.x, place.y, place.width, place.height), iconInShown);
        iconColour_ =
            TrayIconColour::choose(TrayIconColour::published(), TrayIconColour::backgroundAround(shown, iconInShown));
        showStatusIcon();
    }
    colourTimer_ = waited >= anchorWait ? nullptr : timers_.singleShot(anchorRetry, [this, waited] {
        matchTrayColours(waited + anchorRetry);
    });
}

void StatusItemController::refreshMenu()
{
    updateAction_->setText(updates_.availableUpdateVersion() ? QStringLiteral("Update Available…")
                                                             : QStringLiteral("Check for Updates…"));
    updateAction_->setEnabled(updates_.canCheckForUpdates());

    const auto status = platform::loginitems::mainApp()->status();
    const bool enabled = status == LoginStatus::enabled;
    launchAtLoginAction_->setCheckable(enabled);
    launchAtLoginAction_->setChecked(enabled);
    launchAtLoginAction_->setEnabled(true);
    switch (status) {
    case LoginStatus::enabled:
    case LoginStatus::notRegistered:
    case LoginStatus::notFound:
        launchAtLoginAction_->setText(QStringLiteral("Launch at Login"));
        break;
    case LoginStatus::requiresApproval:
        launchAtLoginAction_->setText(QStringLiteral("Approve Launch at Login…"));
        break;
    default:
        launchAtLoginAction_->setText(QStringLiteral("Launch at Login Unavailable"));
        launchAtLoginAction_->setEnabled(false);
        break;
    }
}

void StatusItemController::showAbout()
{
    if (!about_) {
        const auto& bundle = platform::bundle::Bundle::main();
        about_ = std::make_unique<QMessageBox>(
            QMessageBox::NoIcon, QStringLiteral("About Tovrin"),
            QStringLiteral("Tovrin\nVersion %1 (%2)")
                .arg(QString::fromStdString(bundle.shortVersion), QString::fromStdString(bundle.version)));
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void StatusItemController::toggleLaunchAtLogin()
{
    state_.run(
        this,
        [](std::shared_ptr<AppState> state) -> boost::asio::awaitable<void> {
            state->toggleLaunchAtLogin();
            co_return;
        },
        nullptr);
}

}
