#include "app/interface/shell/AppDelegate.h"

#include "app/interface/bridge/AppStateModel.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/focus/DoubleClickGuard.h"
#include "app/interface/shell/InterfaceLogger.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/interface/shell/SingleInstance.h"
#include "app/interface/shell/StatusItemController.h"
#include "app/interface/shell/UpdateControllerMenu.h"
#include "app/state/AppState.h"
#include "app/updates/UpdateController.h"
#include "app/updates/UpdateEngine.h"
#include "platform/loginitems/AutostartEntry.h"
#include "platform/updates/Updater.h"

#include <QApplication>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace tovrin::interface {

namespace {

// What the update engine needs of the running application. The install helper sits beside the
// executable, and the relaunch starts the same executable in the version just installed:
// <root>/versions/<build>/tovrin.
platform::updates::UpdaterHost updaterHost(std::function<void()> quit,
                                           std::shared_ptr<platform::updates::QuitInstall> quitInstall)
{
    const std::filesystem::path executable = QCoreApplication::applicationFilePath().toStdString();
    return {.installHelper = executable.parent_path() / "tovrin-update-install",
            .relaunchPath = executable.filename(),
            .applicationPid = ::getpid(),
            .quit = std::move(quit),
            .quitInstall = std::move(quitInstall)};
}

// Qt Quick's Loader as its meta-object tells it, from one that `engine` makes: the class that
// declares its `status`, which Qt's public headers do not name.
const QMetaObject* loaderType(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nLoader {}", QUrl());
    const std::unique_ptr<QObject> loader(component.create());
    for (auto* type = loader ? loader->metaObject() : nullptr; type; type = type->superClass())
        if (type->indexOfProperty("status") >= type->propertyOffset())
            return type;
    return nullptr;
}

// Whether the panel's QML and every part of it that it loaded at once came without errors: a
// Loader that failed leaves its place empty and only warns.
bool loadedWithoutErrors(PopupPanel& panel)
{
    for (const auto& error : panel.errors())
        interfaceLogger().error("The panel cannot be loaded: %{public}s", error.toString().toStdString());
    auto* root = panel.rootObject();
    if (panel.status() != QQuickView::Ready || !root)
        return false;
    const QMetaObject* loader = loaderType(*panel.engine());
    if (!loader)
        return false;
    const QMetaProperty status = loader->property(loader->indexOfProperty("status"));
    const int loadError = status.enumerator().keyToValue("Error");
    for (const QObject* object : root->findChildren<QObject*>())
        if (object->metaObject()->inherits(loader) && status.read(object).toInt() == loadError) {
            interfaceLogger().error("A part of the panel cannot be loaded: %{public}s",
                                    object->property("source").toString().toStdString());
            return false;
        }
    return true;
}

}

bool AppDelegate::launchedAsLoginItem(const QStringList& arguments)
{
    return arguments.contains(QString::fromUtf8(platform::loginitems::autostartArgument));
}

AppDelegate::AppDelegate(QStringList arguments, std::unique_ptr<SingleInstance> instance,
                         std::function<void(bool started)> launchCheckFinished)
    : arguments_(std::move(arguments)), quitInstall_(std::make_shared<platform::updates::QuitInstall>()),
      launchCheckFinished_(std::move(launchCheckFinished)),
      instance_(std::move(instance))
{
    if (instance_)
        connect(instance_.get(), &SingleInstance::reopenRequested, this, [this] {
            if (statusItemController_)
                statusItemController_->presentPanelWhenReady();
        });
}

AppDelegate::~AppDelegate() = default;

std::function<std::unique_ptr<PopupPanel>()> AppDelegate::panelMaker() const
{
    return [context = viewContext_.get()] { return std::make_unique<PopupPanel>(PopupPanel::rootView(), context); };
}

void AppDelegate::applicationDidFinishLaunching()
{
    const bool loginItem = launchedAsLoginItem(arguments_);
    // The check makes the state as a launch does, and nothing of the user's with it: a version it
    // refuses must have read or changed nothing (no saved device, Keychain item or network).
    model_ = std::make_unique<AppStateModel>([check = bool(launchCheckFinished_)](boost::asio::io_context& loop) {
        if (check)
            return AppState::makeIdle(loop.get_executor());
        return AppState::make({.mainLoop = loop.get_executor(), .dnsService = nullptr,
                               .files = platform::files::FileSystem::real(), .watchWakes = nullptr});
    });
    viewContext_ = std::make_unique<ViewContext>(*model_, Timers::real());
    installDoubleClickGuard();
    connect(model_.get(), &AppStateModel::snapshotChanged, viewContext_.get(), &ViewContext::snapshotChanged);
    if (launchCheckFinished_)
        return finishLaunchCheck();
    // The engine lives on the state thread's loop; it asks to quit from there when it installs.
    const auto quitFromLoop = [self = QPointer(this)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] { if (self) self->quit(); }, Qt::QueuedConnection);
    };
    updateController_ = std::make_unique<updates::UpdateController>(updates::UpdateEngine::onLoop(
        model_->executor(), updaterHost(quitFromLoop, quitInstall_), QCoreApplication::applicationFilePath().toStdString()));
    updateController_->start();
    updates_ = std::make_unique<UpdateControllerMenu>(*updateController_);
    model_->run(
        this,
        [](std::shared_ptr<AppState> state) -> boost::asio::awaitable<void> {
            // An update moves the program, and an entry written before it would start the old one.
            platform::loginitems::AutostartEntry().updateExecutable();
            state->applyDefaultLaunchAtLogin();
            co_return;
        },
        nullptr);
    statusItemController_ = std::make_unique<StatusItemController>(*model_, *updates_, Timers::real(), panelMaker(),
                                                                   [this] { quit(); });
    connect(model_.get(), &AppStateModel::allSavedDevicesDisconnectedChanged, statusItemController_.get(),
            &StatusItemController::updateStatusIcon);
    if (!loginItem)
        statusItemController_->presentPanelWhenReady();
}

void AppDelegate::makePanel()
{
    if (statusItemController_)
        statusItemController_->panel();
}

bool AppDelegate::trayIconShown()
{
    return statusItemController_ && QSystemTrayIcon::isSystemTrayAvailable() &&
           statusItemController_->trayIcon().isVisible();
}

bool AppDelegate::startShown()
{
    return trayIconShown() && statusItemController_->hasPanel();
}

void AppDelegate::finishLaunchCheck()
{
    checkedPanel_ = panelMaker()();
    if (!loadedWithoutErrors(*checkedPanel_)) {
        launchCheckFinished_(false);
        return;
    }
    // Told on this thread once the state thread has made the state and run work with it.
    model_->run(
        this, [](std::shared_ptr<AppState>) -> boost::asio::awaitable<void> { co_return; },
        [finished = launchCheckFinished_](std::exception_ptr failure) { finished(!failure); });
}

void AppDelegate::handOverUpdate()
{
    quitInstall_->handOver();
}

void AppDelegate::quit()
{
    // An update chosen for installing on quit is handed to its helper before the loop stops.
    if (updateController_)
        updateController_->applicationWillTerminate();
    model_->quit();
    QApplication::quit();
}

}
