/*
 * Starts the application and holds its long-lived parts: the state model, the view context and the
 * status item controller that presents the popup panel. applicationDidFinishLaunching() builds
 * them in order of dependence, as later ones take references to earlier ones. Snapshots then flow
 * from the model to the view context, while a reopen request from the single instance goes to the
 * controller.
 */
#include "app/interface/AppDelegate.h"

#include "app/interface/AppStateModel.h"
#include "app/interface/PopupPanel.h"
#include "app/interface/SingleInstance.h"
#include "app/interface/StatusItemController.h"
#include "app/interface/UpdateMenuSource.h"
#include "app/interface/ViewContext.h"
#include "app/interface/ViewTypes.h"
#include "app/state/AppState.h"
#include "platform/loginitems/AutostartEntry.h"

#include <QApplication>

#include <boost/asio/io_context.hpp>

namespace tovrin::interface {

namespace {

// Until the updater is part of the application, the menu offers no check.
class NoUpdater final : public UpdateMenuSource {
public:
    bool canCheckForUpdates() const override { return false; }
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override {}
};

}

bool AppDelegate::launchedAsLoginItem(const QStringList& arguments)
{
    return arguments.contains(QString::fromUtf8(platform::loginitems::autostartArgument));
}

AppDelegate::AppDelegate(QStringList arguments, std::unique_ptr<SingleInstance> instance)
    : arguments_(std::move(arguments)), updates_(std::make_unique<NoUpdater>()), instance_(std::move(instance))
{
    connect(instance_.get(), &SingleInstance::reopenRequested, this, [this] {
        // The request can arrive before applicationDidFinishLaunching() has made the controller,
        // and is then dropped.
        if (statusItemController_)
            statusItemController_->presentPanelWhenReady();
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    const bool loginItem = launchedAsLoginItem(arguments_);
    model_ = std::make_unique<AppStateModel>(
        [](boost::asio::io_context& loop) { return AppState::make({.mainLoop = loop.get_executor(), .dnsService = nullptr,
                                .files = platform::files::FileSystem::real()}); });
    model_->run(
        this,
        [](std::shared_ptr<AppState> state) -> boost::asio::awaitable<void> {
            // This coroutine lambda has no captures; state is a by-value parameter, so the
            // coroutine frame keeps AppState alive until it finishes.
            state->applyDefaultLaunchAtLogin();
            co_return;
        },
        nullptr);
    // Registration comes before the panel is built, so that its QML can already resolve the types.
    registerViewTypes();
    viewContext_ = std::make_unique<ViewContext>(*model_, Timers::real());
    connect(model_.get(), &AppStateModel::snapshotChanged, viewContext_.get(), &ViewContext::snapshotChanged);
    auto panel = std::make_unique<PopupPanel>(PopupPanel::rootView(), viewContext_.get());
    statusItemController_ = std::make_unique<StatusItemController>(*model_, *updates_, Timers::real(), std::move(panel),
                                                                   [this] { quit(); });
    connect(model_.get(), &AppStateModel::allSavedDevicesDisconnectedChanged, statusItemController_.get(),
            &StatusItemController::updateStatusIcon);
    // Started with the autostart argument, the application does not open its panel by itself.
    if (!loginItem)
        statusItemController_->presentPanelWhenReady();
}

void AppDelegate::quit()
{
    // The model quits while the event loop still exists; QApplication::quit() then asks the loop
    // to end.
    model_->quit();
    QApplication::quit();
}

}
