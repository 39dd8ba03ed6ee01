#include "app/interface/bridge/Timers.h"
#include "app/interface/shell/AppDelegate.h"
#include "app/interface/shell/DesktopUrlHandler.h"
#include "app/interface/shell/DisplayPlatform.h"
#include "app/interface/shell/LaunchCheckAnswer.h"
#include "app/interface/shell/LostDisplay.h"
#include "app/interface/shell/SingleInstance.h"
#include "app/interface/shell/TerminationSignals.h"
#include "app/interface/shell/StartConfirmation.h"
#include "platform/dbus/SessionEnd.h"
#include "platform/security/CoreDumps.h"
#include "platform/updates/LaunchCheck.h"
#include "platform/updates/RunningExecutable.h"
#include "platform/updates/StartCount.h"
#include "platform/updates/Trial.h"
#include "platform/updates/UpdateAtLaunch.h"

#include <QApplication>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tovrin::interface;
    namespace updates = tovrin::platform::updates;
    const bool launchCheck = launchCheckRequested(argc, argv);
    // A version on trial runs under the install helper, which holds the installation meanwhile.
    const auto trial = launchCheck ? std::nullopt : updates::takeTrialDescriptor();
    std::error_code unknown;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", unknown);
    // Before the core guard: what this may start in its place gets the user's core limit.
    if (!trial && !launchCheck && !unknown)
        updates::settleUpdateAtLaunch(executable, std::vector<std::string>(argv + 1, argv + argc));
    tovrin::platform::security::preventCoreDumps();
    updates::holdOwnExecutable();
    if (launchCheck)
        return answerLaunchCheck(argv[0]);
    // Qt reads and removes its own arguments; both must last as long as the application object.
    std::vector<std::string> platform = displayPlatformArguments();
    std::vector<char*> arguments(argv, argv + argc);
    for (std::string& argument : platform)
        arguments.push_back(argument.data());
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    // The end of the desktop session takes the display away; the process then ends at once.
    LostDisplay lostDisplay;
    application.setApplicationName(QStringLiteral("Tovrin"));
    // Closing About or the update window leaves the tray icon running.
    application.setQuitOnLastWindowClosed(false);
    const DesktopUrlHandler desktopUrls;
    auto instance = SingleInstance::claim();
    if (!instance) {
        const bool heard = instance.error() == SingleInstance::Refusal::heard;
        // Handing over to a Tovrin that runs says nothing of the version on trial.
        if (trial && heard)
            updates::answer(*trial, updates::trialMetRunningTovrin);
        return heard ? 0 : 1;
    }
    AppDelegate delegate(application.arguments(), std::move(*instance));
    lostDisplay.doFirst([&delegate] { delegate.handOverUpdate(); });
    // The session's end and `systemctl --user stop` quit as the menu does, installing an update
    // that waits for the quit.
    const auto termination = TerminationSignals::install();
    if (termination)
        QObject::connect(termination.get(), &TerminationSignals::received, &delegate, &AppDelegate::quit);
    // The session's end may take its bus away first, before anything here has used it.
    const tovrin::platform::dbus::SessionEnd sessionEnd;
    delegate.applicationDidFinishLaunching();
    std::optional<StartConfirmation> confirmation;
    if (trial) {
        delegate.makePanel();
        confirmation.emplace(Timers::real(), [&] { return delegate.startShown(); }, updates::trialDuration,
                             [descriptor = *trial] { updates::answer(descriptor, updates::trialConfirmed); });
    } else if (!unknown) {
        confirmation.emplace(Timers::real(), [&] { return delegate.trayIconShown(); }, updates::trialDuration,
                             [&executable] { updates::confirmStart(executable); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, [&confirmation] { confirmation->confirmIfShown(); });
    }
    return application.exec();
}
