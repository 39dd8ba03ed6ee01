#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace tovrin::updates {
class UpdateController;
}

namespace tovrin::interface {

class AppStateModel;
class SingleInstance;
class StatusItemController;
class UpdateMenuSource;
class ViewContext;

// The application's start-up and its one reopen request: the updater, the state on its thread,
// the launch-at-login default, the tray icon, and the panel unless the desktop session started us.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // Whether the autostart entry started this launch: it passes its argument, and nothing else
    // of the command line is read.
    static bool launchedAsLoginItem(const QStringList& arguments);

    AppDelegate(QStringList arguments, std::unique_ptr<SingleInstance> instance);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // The menu's Quit, and a termination signal: an update waiting for the quit goes to its helper,
    // the state stops on its thread, then the event loop ends.
    void quit();

private:
    QStringList arguments_;
    std::unique_ptr<AppStateModel> model_;
    std::unique_ptr<updates::UpdateController> updateController_;
    std::unique_ptr<UpdateMenuSource> updates_;
    std::unique_ptr<ViewContext> viewContext_;
    std::unique_ptr<StatusItemController> statusItemController_;
    std::unique_ptr<SingleInstance> instance_;
};

}
