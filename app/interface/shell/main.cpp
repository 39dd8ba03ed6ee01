#include "app/interface/shell/AppDelegate.h"
#include "app/interface/shell/DisplayPlatform.h"
#include "app/interface/shell/LaunchCheckAnswer.h"
#include "app/interface/shell/LostDisplay.h"
#include "app/interface/shell/SingleInstance.h"
#include "app/interface/shell/TerminationSignals.h"
#include "platform/dbus/SessionEnd.h"
#include "platform/security/CoreDumps.h"
#include "platform/updates/RunningExecutable.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tovrin::interface;
    tovrin::platform::updates::holdOwnExecutable();
    tovrin::platform::security::preventCoreDumps();
    if (const auto socket = launchCheckSocket(argc, argv))
        return answerLaunchCheck(argv[0], *socket);
    // Qt reads and removes its own arguments; both must last as long as the application object.
    std::vector<std::string> platform = displayPlatformArguments();
    std::vector<char*> arguments(argv, argv + argc);
    for (std::string& argument : platform)
        arguments.push_back(argument.data());
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    // The end of the desktop session takes the display away; the process then ends at once.
    const LostDisplay lostDisplay;
    application.setApplicationName(QStringLiteral("Tovrin"));
    // Closing About or the update window leaves the tray icon running.
    application.setQuitOnLastWindowClosed(false);
    auto instance = SingleInstance::claim();
    if (!instance)
        return instance.error() == SingleInstance::Refusal::heard ? 0 : 1;
    AppDelegate delegate(application.arguments(), std::move(*instance));
    // The session's end and `systemctl --user stop` quit as the menu does, installing an update
    // that waits for the quit.
    const auto termination = TerminationSignals::install();
    if (termination)
        QObject::connect(termination.get(), &TerminationSignals::received, &delegate, &AppDelegate::quit);
    // The session's end may take its bus away first, before anything here has used it.
    const tovrin::platform::dbus::SessionEnd sessionEnd;
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
