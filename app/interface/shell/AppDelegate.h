#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace tovrin::platform::updates {
class QuitInstall;
}

namespace tovrin::updates {
class UpdateController;
}

namespace tovrin::interface {

class AppStateModel;
class PopupPanel;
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

    // With `launchCheckFinished`, the launch is the install helper's launch check: of a launch it
    // runs what needs neither a display nor the network and changes nothing of the user's. The
    // state is made and the panel built with its views, unshown, and no updater, autostart entry
    // or tray icon; `launchCheckFinished` hears whether it all went well, once the state exists.
    AppDelegate(QStringList arguments, std::unique_ptr<SingleInstance> instance,
                std::function<void(bool started)> launchCheckFinished = {});
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Builds the panel now, unshown where the launch shows none: a version on trial proves it can.
    void makePanel();
    // Whether a tray shows the launch's icon.
    bool trayIconShown();
    // Whether the launch shows on the display: a tray shows its icon, and its panel is made.
    bool startShown();
    // Hands the update that waits for the quit to its helper now, on any thread: the process
    // ends without quitting.
    void handOverUpdate();
    // The menu's Quit, and a termination signal: an update waiting for the quit goes to its helper,
    // the state stops on its thread, then the event loop ends.
    void quit();

private:
    std::function<std::unique_ptr<PopupPanel>()> panelMaker() const;
    void finishLaunchCheck();

    QStringList arguments_;
    const std::shared_ptr<platform::updates::QuitInstall> quitInstall_;
    std::function<void(bool started)> launchCheckFinished_;
    std::unique_ptr<AppStateModel> model_;
    std::unique_ptr<updates::UpdateController> updateController_;
    std::unique_ptr<UpdateMenuSource> updates_;
    std::unique_ptr<ViewContext> viewContext_;
    std::unique_ptr<StatusItemController> statusItemController_;
    std::unique_ptr<PopupPanel> checkedPanel_;
    std::unique_ptr<SingleInstance> instance_;
};

}
